#pragma once

// New files of lines written in a row into one folder, stored together.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "file_stamp.h"
#include "text_lines.h"

class TDisk;

/// New files of lines written in a row (the pieces of a split), stored and
/// put in place a write group at a time: a file appears (or replaces the
/// one of its name) only once its content is stored, with an error no
/// write-back failure can escape. Every file gets the permission bits
/// `mode` and, where this process may, the owner, group and extended
/// attributes (ACL) of `source`, the file they are made from; none is named
/// once `source` is no longer the version `sourceStamp`. Commit puts the
/// rest in place and flushes the folder; where the files cannot all be
/// stored, the new ones already in place are removed.
///
/// The thread: where files of the same number of lines follow each other,
/// the next files' bytes are made about a MiB at a time on a side thread
/// owned by the batch while the ones before are written. It is waited for
/// before the lines are read on this thread again, in Commit and in the
/// destructor; an exception of its making comes back from the Write that
/// waits for it.
class TFileBatch {
 public:
  /// `groupFiles`: the most files a write group holds; `disk`: the disk
  /// they go to, where not the real one (both for tests). With `newOnly`,
  /// a file standing under a file's name (or put there meanwhile) is kept,
  /// and that file fails with "Datei … ist vorhanden und wurde nicht ersetzt".
  explicit TFileBatch(unsigned mode, const std::string& source = std::string(),
                      const TFileStamp& sourceStamp = TFileStamp(), size_t groupFiles = 1024,
                      TDisk* disk = nullptr, bool newOnly = false);
  ~TFileBatch();
  TFileBatch(const TFileBatch&) = delete;
  TFileBatch& operator=(const TFileBatch&) = delete;

  /// Called every few tens of milliseconds while the batch waits for the
  /// disk (TRunWrites::WhileWaiting); must not throw.
  void WhileWaiting(std::function<void()> idle);

  /// WriteLines for the `count` lines from line `first` on. With
  /// `following` equal to `count`, the next Writes are likely to be for
  /// the lines behind these, `following` at a time, the last up to the end:
  /// they are made on a side thread meanwhile, so `lines` must not change
  /// until Commit. Throws the changed error of the source where it changed,
  /// and any error of the file after the files before it are in place.
  void Write(const std::string& path, const TLines& lines, size_t first, size_t count, size_t following = 0);
  /// When the files written cannot all be stored, removes those it made
  /// new and throws TFileError("Teile der Datei <source> konnten nicht
  /// gespeichert werden"), naming the files it replaced ("; schon ersetzt:
  /// a, b"), which cannot be taken back.
  void Commit();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};
