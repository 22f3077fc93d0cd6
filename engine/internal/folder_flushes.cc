/*
 * Opens and flushes folders; TFolderFlushes keeps each folder once and flushes them all together,
 * returning the first one that failed.
 */
#include "folder_flushes.h"

#include <fcntl.h>

bool SyncDirectory(TDisk& disk, const std::string& dir) {
  TUniqueFd fd = OpenFolder(disk, dir);
  return fd && Flush(disk, fd.get());
}

TUniqueFd OpenFolder(TDisk& disk, const std::string& dir) {
  return TUniqueFd(disk.Open(AT_FDCWD, dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

void TFolderFlushes::Add(const std::string& folder) {
  for (const std::string& known : folders_) {
    if (known == folder) return;
  }
  folders_.push_back(folder);
}

std::string TFolderFlushes::Flush() {
  std::string failed;
  for (const std::string& folder : folders_) {
    // A failure stops nothing: later folders are still flushed and the list is cleared.
    if (!SyncDirectory(disk_, folder) && failed.empty()) failed = folder;
  }
  folders_.clear();
  return failed;
}
