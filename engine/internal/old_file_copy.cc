/*
 * Copies the bytes of an already open file into a new temporary file in the given folder. It then
 * gives the copy the file's owner, group, extended attributes and the requested mode, flushes it,
 * renames it over the target name and flushes the folder, so a failure before the rename leaves
 * the target untouched.
 */
#include "old_file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "file_attributes.h"
#include "file_names.h"
#include "folder_flushes.h"
#include "temporary_file.h"
#include "unique_fd.h"

bool CopyOpenFileAs(TDisk& disk, int fd, mode_t mode, int folder, const std::string& name) {
  // The descriptor may be open for writing only, so the file is reopened read-only through the
  // path ProcPath gives for it.
  TUniqueFd from(disk.Open(AT_FDCWD, ProcPath(fd).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!from) return false;
  TTemporary temp(disk, ".", mode, 0600, folder);
  if (!temp) return false;
  std::vector<char> buffer(size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(from.get(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) break;
    // A write may take fewer bytes than offered, so this repeats until the whole block is placed;
    // zero or negative counts as failure.
    for (ssize_t put = 0; put < n;) {
      const ssize_t w = disk.Write(temp.fd(), buffer.data() + put, static_cast<size_t>(n - put));
      if (w <= 0) return false;
      put += w;
    }
  }
  // The copy takes the owner, group and extended attributes of the file.
  struct stat st {};
  struct stat now {};
  if (disk.Look(fd, &st) != 0 || disk.Look(temp.fd(), &now) != 0) return false;
  const TTaken taken = TakeOwnerAndAttributes(disk, fd, st, temp.fd(), now);
  if (!taken.ok) return false;
  const bool chowned = taken.chowned;
  // The bits are set again when the owner changed or when the temporary file's bits differ from
  // mode.
  if ((chowned || (now.st_mode & 07777) != mode) && !SetPermissionBits(disk, temp.fd(), mode)) return false;
  if (!Flush(disk, temp.fd())) return false;
  const std::string tempName = temp.Name();
  if (tempName.empty() || disk.Rename(folder, tempName.c_str(), folder, name.c_str()) != 0) return false;
  temp.Renamed();
  return Flush(disk, folder);
}
