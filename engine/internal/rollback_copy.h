#pragma once

// The old bytes of a file written over in place, held on the disk beside it
// until its new bytes are, and put back by the next run where a write left
// them (a crash, a power cut, a disk that failed).

#include <sys/stat.h>

#include <string>
#include <vector>

#include "disk.h"
#include "unique_fd.h"

/// The rollback copy of one file written over in place: a hidden file
/// ".~dzr" and ten characters in the file's folder, holding a header with
/// the file's name and then its old bytes, made durable (the copy and its
/// folder flushed) before the first byte of the file changes, and removed
/// (the folder flushed again) only once the new bytes are durable. Locked
/// while it lives: no other run takes it for a leftover.
///
/// In a folder where no file may be made, the old bytes are held in memory
/// only: a failed call still gets them back, a power cut may not.
class TRollback {
 public:
  /// Stores the bytes of the file open as `fd` (for writing) at `target`,
  /// as `st` describes it.
  TRollback(TDisk& disk, const std::string& target, int fd, const struct stat& st);
  /// The old bytes put back where neither Drop nor PutBack was called.
  ~TRollback();
  TRollback(const TRollback&) = delete;
  TRollback& operator=(const TRollback&) = delete;

  /// Whether the old bytes are held: the file may be written over.
  bool Stored() const { return stored_; }
  /// The new bytes are durable: the copy goes. False where its removal may
  /// not be on the disk (the copy would then undo the file): the caller
  /// puts the old bytes back.
  bool Drop();
  /// Writes the old bytes back over the file, flushes it, and drops the
  /// copy. False where that failed: the copy stays for the next run.
  bool PutBack();

 private:
  TDisk& disk_;
  int fd_;
  std::string old_;  // the old bytes
  TUniqueFd folder_;
  TUniqueFd copy_;
  std::string name_;  // of the copy in `folder_`, where there is one
  bool stored_ = false;
  bool settled_ = false;  // dropped, or put back as far as it could be
};

/// Whether `name` is a rollback copy's.
bool IsRollbackName(const std::string& name);

/// Puts back the old bytes of each file in the open folder `folder` whose
/// rollback copy a write left there and no running write holds, then
/// removes the copy. The names (in the folder) of the files put back. A
/// copy whose file is gone is removed; one whose name is now a link or not
/// a regular file, or that cannot be put back, stays.
std::vector<std::string> PutBackRollbacks(TDisk& disk, int folder);
