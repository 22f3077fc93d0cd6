#pragma once

// Getting files to the disk, and the flushes of a run's folders put off to
// its end.

#include <string>
#include <vector>

#include "disk.h"
#include "unique_fd.h"

/// Flushes the open file (or folder) `fd`: false on an I/O error.
inline bool Flush(TDisk& disk, int fd) { return disk.Sync(fd) == 0; }

/// Flushes the folder `dir` itself (its names); false where it cannot be
/// opened or the flush fails: its names may not be on the disk.
bool SyncDirectory(TDisk& disk, const std::string& dir);

/// Opens the folder `dir` ("" is the working folder): for FlushFileSystem,
/// opened before the first file is written into it, the flush reports
/// every write-back error since.
TUniqueFd OpenFolder(TDisk& disk, const std::string& dir);

/// Waits until everything written to the file system of the open folder
/// `directory` is stored. False on an I/O error, including one in write-back
/// that happened after `directory` was opened.
inline bool FlushFileSystem(TDisk& disk, int directory) { return disk.SyncFileSystem(directory) == 0; }

/// The flushes of a run's folders (a write group's), put off to the end of
/// its life (or Flush): one flush per folder for a whole run. Every file
/// still reaches the disk before it is renamed, so after a crash each file
/// is old or new, never mixed.
class TFolderFlushes {
 public:
  explicit TFolderFlushes(TDisk& disk) : disk_(disk) {}
  ~TFolderFlushes() { Flush(); }
  TFolderFlushes(const TFolderFlushes&) = delete;
  TFolderFlushes& operator=(const TFolderFlushes&) = delete;
  /// Flushes the folders so far; the first one whose flush failed, or "".
  std::string Flush();
  /// Notes `folder` to be flushed.
  void Add(const std::string& folder);

 private:
  TDisk& disk_;
  std::vector<std::string> folders_;
};
