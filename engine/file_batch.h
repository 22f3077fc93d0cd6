#pragma once

// New files of lines written in a row into one folder, stored together.

#include <cstddef>
#include <memory>
#include <string>

#include "text_lines.h"

/// New files of lines written in a row into one folder (the pieces of a
/// split). A file that does not exist yet is written without waiting for
/// the disk, and appears whole or not at all; an existing one is replaced
/// safely as always. Every file gets the permission bits `mode`. Commit
/// waits until all of them are stored, with an error no write-back failure
/// since the batch began can escape.
///
/// The thread: where files of the same number of lines follow each other,
/// the next files' bytes are made about a MiB at a time on a side thread
/// owned by the batch while the ones before are written. It is waited for
/// before the lines are read on this thread again, in Commit and in the
/// destructor; an exception of its making comes back from the Write that
/// waits for it.
class TFileBatch {
 public:
  TFileBatch(const std::string& directory, unsigned mode);
  ~TFileBatch();
  TFileBatch(const TFileBatch&) = delete;
  TFileBatch& operator=(const TFileBatch&) = delete;

  /// WriteLines for the `count` lines from line `first` on. With
  /// `following` equal to `count`, the next Writes are likely to be for
  /// the lines behind these, `following` at a time, the last up to the end:
  /// they are made on a side thread meanwhile, so `lines` must not change
  /// until Commit.
  void Write(const std::string& path, const TLines& lines, size_t first, size_t count, size_t following = 0);
  /// Throws TFileError("Datei <last path> kann nicht erstellt werden")
  /// when the files written cannot all be stored.
  void Commit();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};
