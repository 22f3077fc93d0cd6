#pragma once

// New files of lines written in a row into one folder, stored together.

#include <cstddef>
#include <memory>
#include <string>

#include "file_stamp.h"
#include "text_lines.h"

/// New files of lines written in a row into one folder (the pieces of a
/// split). A file that does not exist yet is written without waiting for
/// the disk, and appears whole or not at all; an existing one is replaced
/// safely as always. Every file gets the permission bits `mode` and, where
/// this process may, the owner, group and extended attributes (ACL) of
/// `source`, the file they are made from; none is named once `source` is
/// no longer the version `sourceStamp`. Commit waits until all of them are
/// stored, with an error no write-back failure since the batch began can
/// escape; where they cannot all be stored, the new ones are removed.
///
/// The thread: where files of the same number of lines follow each other,
/// the next files' bytes are made about a MiB at a time on a side thread
/// owned by the batch while the ones before are written. It is waited for
/// before the lines are read on this thread again, in Commit and in the
/// destructor; an exception of its making comes back from the Write that
/// waits for it.
class TFileBatch {
 public:
  TFileBatch(const std::string& directory, unsigned mode, const std::string& source = std::string(),
             const TFileStamp& sourceStamp = TFileStamp());
  ~TFileBatch();
  TFileBatch(const TFileBatch&) = delete;
  TFileBatch& operator=(const TFileBatch&) = delete;

  /// WriteLines for the `count` lines from line `first` on. With
  /// `following` equal to `count`, the next Writes are likely to be for
  /// the lines behind these, `following` at a time, the last up to the end:
  /// they are made on a side thread meanwhile, so `lines` must not change
  /// until Commit. Throws the changed error of the source where it changed.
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
