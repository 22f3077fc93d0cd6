/*
 * Helpers for paths and names: the folder of a path, following symbolic links to the file that
 * holds the content, telling whether a name is a hard link of a given inode, and removing or
 * testing names. ProbeReplace first resolves links with ResolveLinks, then opens the target
 * read-only to check its type, write bits, access and locks.
 */
#include "file_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "file_read.h"
#include "unique_fd.h"

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string DirectoryOf(const std::string& path) {
  // "a/b" gives "a", "/x" gives "/" (slash at 0), and "x" gives ".".
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool ResolveLinks(TDisk& disk, const std::string& path, std::string& target, bool& missing) {
  target = path;
  missing = false;
  // At most 40 links are followed; a longer chain returns false, as a loop would.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (disk.Look(AT_FDCWD, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // A failed look still returns true; `missing` is set only for ENOENT, so other errors
      // surface when the caller opens `target`.
      missing = errno == ENOENT;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) return true;
    // The buffer holds one byte more than the link's size (PATH_MAX when it reports 0), so a
    // result that fills it means truncation.
    std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return false;
    std::string link(buffer.data(), static_cast<size_t>(n));
    if (link.empty()) return false;
    // A relative link counts from the folder of the current target: "d/l" pointing at "f" becomes
    // "d/f".
    if (link[0] == '/' || target.find('/') == std::string::npos) {
      target = link;
    } else {
      target = target.substr(0, target.rfind('/') + 1) + link;
    }
  }
  return false;
}

bool IsLinkOf(TDisk& disk, int folder, const std::string& name, const struct stat& st) {
  struct stat other {};
  return disk.Look(folder, name.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0 && other.st_dev == st.st_dev &&
         other.st_ino == st.st_ino;
}

bool RemoveFile(TDisk& disk, const std::string& path) { return disk.Remove(AT_FDCWD, path.c_str()) == 0; }

bool NameTaken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TWriteResult ProbeReplace(const std::string& path) {
  if (path.empty() || HasNul(path)) return TWriteResult::kFailed;
  std::string target;
  bool missing = false;
  if (!ResolveLinks(RealDisk(), path, target, missing)) return TWriteResult::kFailed;
  if (missing) return TWriteResult::kWritten;
  TUniqueFd fd(RealDisk().Open(AT_FDCWD, target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return TWriteResult::kFailed;
  // AT_EACCESS checks with the effective ids.
  if ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return TWriteResult::kNotWritable;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_GETLK only tests: a lock left at F_UNLCK means none conflicts, and a failing fcntl counts as
  // not in use.
  if (::fcntl(fd.get(), F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) return TWriteResult::kInUse;
  return TWriteResult::kWritten;
}
