#include "file_attributes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "unique_fd.h"

namespace {

// Attributes this process may not set (security.*, trusted.*: labels and
// the like, not the user's) are left out rather than failing the write.
bool MayLeaveOut(const char* name, int error) {
  const bool system = std::strncmp(name, "security.", 9) == 0 || std::strncmp(name, "trusted.", 8) == 0;
  return system && (error == EPERM || error == EACCES || error == ENOTSUP);
}

// Copies the extended attributes (the ACL among them); false where one of
// the user's could not be read or set.
bool CopyExtendedAttributes(TDisk& disk, int from, int to) {
  ssize_t size = disk.ListAttributes(from, nullptr, 0);
  if (size < 0) return errno == ENOTSUP || errno == ENOSYS;  // a file system without them
  if (size == 0) return true;
  std::vector<char> names(static_cast<size_t>(size));
  size = disk.ListAttributes(from, names.data(), names.size());
  if (size < 0) return false;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size; name += strlen(name) + 1) {
    ssize_t length = disk.GetAttribute(from, name, nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<size_t>(length));
      length = disk.GetAttribute(from, name, value.data(), value.size());
    }
    if (length < 0) {
      if (errno == ENODATA || MayLeaveOut(name, errno)) continue;  // gone meanwhile, or not to be read
      return false;
    }
    if (disk.SetAttribute(to, name, value.data(), static_cast<size_t>(length), 0) != 0 &&
        !MayLeaveOut(name, errno)) {
      return false;
    }
  }
  return true;
}

// Gives `to` (as `now`) the owner and group of `st`; nothing where it has
// them already. A process that may not give files away (not root) gives it
// at least the group, where it is one of its own, and keeps its own owner.
TTaken TakeOwner(TDisk& disk, const struct stat& st, int to, const struct stat& now) {
  if (now.st_uid == st.st_uid && now.st_gid == st.st_gid) return {true, false};
  if (disk.SetOwner(to, st.st_uid, st.st_gid) == 0) return {true, true};
  if (errno != EPERM || ::geteuid() == 0) return {false, true};  // it could have: the failure counts
  if (disk.SetOwner(to, static_cast<uid_t>(-1), st.st_gid) != 0 && errno != EPERM) return {false, true};
  return {true, true};
}

}  // namespace

TTaken TakeOwnerAndAttributes(TDisk& disk, int from, const struct stat& st, int to, const struct stat& now) {
  TTaken taken = TakeOwner(disk, st, to, now);
  taken.ok = taken.ok && CopyExtendedAttributes(disk, from, to);
  return taken;
}

TTaken TakeOwnerAndAttributes(TDisk& disk, const std::string* source, int to, const struct stat& now) {
  if (!source) return {};
  const TUniqueFd from(disk.Open(AT_FDCWD, source->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (!from || disk.Look(from.get(), &st) != 0) return {false, false};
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
