#pragma once

// A file's new content on its way to its place: what a write group holds.

#include <cstddef>
#include <memory>
#include <string>

#include "write_result.h"

struct TPendingState;

/// A file's new content, written into an unnamed file of its folder and
/// not yet flushed nor in place: what a write group holds. It holds the
/// old file open and locked meanwhile.
class TPendingReplace {
 public:
  explicit TPendingReplace(std::unique_ptr<TPendingState> state);
  ~TPendingReplace();
  TPendingReplace(const TPendingReplace&) = delete;
  TPendingReplace& operator=(const TPendingReplace&) = delete;

  /// Puts the content in place, as ReplaceFileContent ends: the last looks
  /// at the file and its source, the rename, the folder's flush (or the
  /// run's). The content must be stored by then.
  TWriteResult Complete();
  /// The unnamed file, for a flush of its own.
  int Fd() const;
  /// The size of the content.
  size_t Bytes() const;
  /// Whether it goes into a folder given open (a backup copy).
  bool InFolder() const;
  /// Whether it keeps the old file as a backup copy (TKeepOld).
  bool KeepsOld() const;
  /// Links the old file as its backup copy (or writes it, TKeepOld), as a
  /// copy is put in place: the last look at the file first.
  TWriteResult KeepOld();
  /// The old file, open: its content is flushed with the group's.
  int OldFd() const;
  /// The folder it goes into (InFolder), or that of its backup copy
  /// (KeepsOld), for their flush.
  int Folder() const;
  /// The path the messages of its backup copy give (KeepsOld), else Shown().
  const std::string& CopyShown() const;
  /// The path its messages give, and its source's, if any.
  const std::string& Shown() const;
  const TSourceFile* Source() const;

 private:
  std::unique_ptr<TPendingState> state_;
};

/// The error that ReplaceFileOrThrow throws for `result` of the file shown
/// as `shown` (made from `source`, if any); nothing for kWritten.
void ThrowFor(TWriteResult result, const std::string& shown, const TSourceFile* source);
/// Its text; empty for kWritten.
std::string WriteErrorText(TWriteResult result, const std::string& shown, const TSourceFile* source);
