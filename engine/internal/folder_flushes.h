#pragma once

// Getting files to the disk: every flush of the file layer goes through one
// seam, and the flushes of a run's folders are put off to its end.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "unique_fd.h"

/// Every flush to disk of the file layer: fsync of a file, or syncfs of the
/// file system of a folder. A test replaces it to make the disk fail;
/// nullptr restores the real one. Returns the call it replaced.
enum class TFlushKind { kFile, kFileSystem };
using TFlushCall = int (*)(int fd, TFlushKind kind);
TFlushCall SetFlushCall(TFlushCall call);

/// Flushes `fd` through the seam; false on an I/O error.
bool Flush(int fd, TFlushKind kind);

/// Flushes the folder `dir` itself (its names), as far as it can be opened;
/// false on an I/O error of the flush.
bool SyncDirectory(const std::string& dir);

/// Opens the folder `dir` ("" is the working folder) for FlushFileSystem:
/// opened before the first file is written into it, the flush reports every
/// write-back error since.
TUniqueFd OpenFolder(const std::string& dir);

/// Waits until everything written to the file system of the open folder
/// `directory` is stored. False on an I/O error, including one in write-back
/// that happened after `directory` was opened.
bool FlushFileSystem(int directory);

/// Handed to the writes of a run (TWriteOptions::flushes), it puts off the
/// flush of a folder after a file in it was replaced to the end of its life
/// (or Flush): one flush per folder for a whole run. Every file still
/// reaches the disk before it is renamed, so after a crash each file is old
/// or new, never mixed.
///
/// While a replaced file's content is flushed, the unnamed file for the
/// next one in that folder is made on a side thread (MakeSpare), so the
/// making of a new inode no longer adds to the wait for the disk, and the
/// file replaced before is let go there (CloseLater).
///
/// The side thread is owned by this object, started on the first MakeSpare
/// and joined when it is destroyed; each job is waited for by the next
/// WaitForSpare, TakeSpare or Flush. Its jobs only open and close files and
/// throw nothing: a spare that could not be made is simply not there.
class TFolderFlushes {
 public:
  TFolderFlushes();
  ~TFolderFlushes();
  TFolderFlushes(const TFolderFlushes&) = delete;
  TFolderFlushes& operator=(const TFolderFlushes&) = delete;
  /// Flushes the folders so far; the first one whose flush failed, or "".
  std::string Flush();
  /// Notes `folder` to be flushed.
  void Add(const std::string& folder);
  /// Starts making an unnamed file with the bits 0600 in `folder`, unless
  /// one is there for it; WaitForSpare ends that.
  void MakeSpare(const std::string& folder);
  void WaitForSpare();
  /// The unnamed file made for `folder`, or none.
  TUniqueFd TakeSpare(const std::string& folder);
  /// Closes the descriptor of a (small) file just replaced on the side
  /// thread, when the next spare is made: the freeing of its blocks does
  /// not add to the wait for the disk either.
  void CloseLater(TUniqueFd replaced);

 private:
  struct TSpares;
  std::vector<std::string> folders_;
  std::unique_ptr<TSpares> spares_;
};
