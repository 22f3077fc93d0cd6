#include "file_attributes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "unique_fd.h"

namespace {

void CopyExtendedAttributes(TDisk& disk, int from, int to) {
  ssize_t size = disk.ListAttributes(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<size_t>(size));
  size = disk.ListAttributes(from, names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size; name += strlen(name) + 1) {
    ssize_t length = disk.GetAttribute(from, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<size_t>(length));
    length = disk.GetAttribute(from, name, value.data(), value.size());
    if (length < 0) continue;
    // Attributes this process may not set (security.*, trusted.*) are left
    // out rather than failing the whole write.
    disk.SetAttribute(to, name, value.data(), static_cast<size_t>(length), 0);
  }
}

// Gives `to` (as `now`) the owner and group of `st` where this process may
// (else at least the group); nothing where it has them already. Whether it
// changed them (which may clear its set-id bits).
bool TakeOwner(TDisk& disk, const struct stat& st, int to, const struct stat& now) {
  if (now.st_uid == st.st_uid && now.st_gid == st.st_gid) return false;
  if (disk.SetOwner(to, st.st_uid, st.st_gid) != 0) {
    disk.SetOwner(to, static_cast<uid_t>(-1), st.st_gid);  // else the new file keeps this user's group
  }
  return true;
}

}  // namespace

bool TakeOwnerAndAttributes(TDisk& disk, int from, const struct stat& st, int to, const struct stat& now) {
  const bool changed = TakeOwner(disk, st, to, now);
  CopyExtendedAttributes(disk, from, to);
  return changed;
}

bool TakeOwnerAndAttributes(TDisk& disk, const std::string* source, int to, const struct stat& now) {
  if (!source) return false;
  const TUniqueFd from(disk.Open(AT_FDCWD, source->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (!from || disk.Look(from.get(), &st) != 0) return false;
  return TakeOwnerAndAttributes(disk, from.get(), st, to, now);
}

bool SetPermissionBits(TDisk& disk, int fd, mode_t bits) {
  if (disk.SetBits(fd, bits) == 0) return true;
  if (errno == ENOSYS || errno == EOPNOTSUPP) return true;
  // Refused for a file of this process's own: the file system cannot.
  struct stat st {};
  return errno == EPERM && disk.Look(fd, &st) == 0 && st.st_uid == ::geteuid();
}

unsigned PermissionBits(const std::string& path) {
  struct stat st {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return 0600;
  return st.st_mode & 0777;
}

unsigned PermissionBits(const TFileStamp& stamp, const std::string& path) {
  return stamp.Known() ? stamp.mode & 0777 : PermissionBits(path);
}
