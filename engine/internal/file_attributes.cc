#include "file_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

void CopyExtendedAttributes(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size; name += strlen(name) + 1) {
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<size_t>(length));
    length = ::fgetxattr(from, name, value.data(), value.size());
    if (length < 0) continue;
    // Attributes this process may not set (security.*, trusted.*) are left
    // out rather than failing the whole write.
    ::fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0);
  }
}

// Gives `to` (as `now`) the owner and group of `st` where this process may
// (else at least the group); nothing where it has them already. Whether it
// changed them (which may clear its set-id bits).
bool TakeOwner(const struct stat& st, int to, const struct stat& now) {
  if (now.st_uid == st.st_uid && now.st_gid == st.st_gid) return false;
  if (::fchown(to, st.st_uid, st.st_gid) != 0 && ::fchown(to, static_cast<uid_t>(-1), st.st_gid) != 0) {
    return true;  // neither: the new file keeps this user's owner and group
  }
  return true;
}

}  // namespace

bool TakeOwnerAndAttributes(int from, const struct stat& st, int to, const struct stat& now) {
  const bool changed = TakeOwner(st, to, now);
  CopyExtendedAttributes(from, to);
  return changed;
}

bool TakeOwnerAndAttributes(const std::string* source, int to, const struct stat& now) {
  struct stat st {};
  if (!source || ::stat(source->c_str(), &st) != 0) return false;
  const bool changed = TakeOwner(st, to, now);
  const char* path = source->c_str();
  ssize_t size = ::listxattr(path, nullptr, 0);
  if (size <= 0) return changed;
  std::vector<char> names(static_cast<size_t>(size));
  size = ::listxattr(path, names.data(), names.size());
  std::vector<char> value;
  for (const char* name = names.data(); size > 0 && name < names.data() + size; name += strlen(name) + 1) {
    ssize_t length = ::getxattr(path, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<size_t>(length));
    length = ::getxattr(path, name, value.data(), value.size());
    if (length >= 0) ::fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0);
  }
  return changed;
}

bool SetPermissionBits(int fd, mode_t bits) {
  if (::fchmod(fd, bits) == 0) return true;
  if (errno == ENOSYS || errno == EOPNOTSUPP) return true;
  // Refused for a file of this process's own: the file system cannot.
  struct stat st {};
  return errno == EPERM && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
}

unsigned PermissionBits(const std::string& path) {
  struct stat st {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return 0600;
  return st.st_mode & 0777;
}

unsigned PermissionBits(const TFileStamp& stamp, const std::string& path) {
  return stamp.Known() ? stamp.mode & 0777 : PermissionBits(path);
}
