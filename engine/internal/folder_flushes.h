#pragma once

// Getting files to the disk: every flush of the file layer goes through one
// seam, and the flushes of a run's folders are put off to its end.

#include <string>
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

/// The flushes of a run's folders (a write group's), put off to the end of
/// its life (or Flush): one flush per folder for a whole run. Every file
/// still reaches the disk before it is renamed, so after a crash each file
/// is old or new, never mixed.
class TFolderFlushes {
 public:
  TFolderFlushes() = default;
  ~TFolderFlushes() { Flush(); }
  TFolderFlushes(const TFolderFlushes&) = delete;
  TFolderFlushes& operator=(const TFolderFlushes&) = delete;
  /// Flushes the folders so far; the first one whose flush failed, or "".
  std::string Flush();
  /// Notes `folder` to be flushed.
  void Add(const std::string& folder);

 private:
  std::vector<std::string> folders_;
};
