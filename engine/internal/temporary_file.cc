#include "temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <utility>

#include "file_names.h"
#include "file_read.h"
#include "own_files.h"
#include "rollback_copy.h"

namespace {

constexpr std::string_view kTemporaryPrefix = ".~dz";
constexpr size_t kTemporaryRandom = 10;

dev_t DeviceOf(TDisk& disk, int fd) {
  struct stat st {};
  return disk.Look(fd, &st) == 0 ? st.st_dev : 0;
}

// The file systems (by device) that refused a hard link in this process. A
// device number given to another file system later only costs the order of
// the tries there, never their outcome.
std::mutex linksLock;
std::vector<dev_t> linksRefused;  // under linksLock

bool RefusesLinks(dev_t device) {
  const std::lock_guard<std::mutex> hold(linksLock);
  return std::find(linksRefused.begin(), linksRefused.end(), device) != linksRefused.end();
}

void RefuseLinks(dev_t device) {
  const std::lock_guard<std::mutex> hold(linksLock);
  if (std::find(linksRefused.begin(), linksRefused.end(), device) == linksRefused.end())
    linksRefused.push_back(device);
}

}  // namespace

bool CanNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

TTemporary::TTemporary(TDisk& disk, const std::string& dir, mode_t unnamedBits, mode_t namedBits, int at,
                       TLeftovers* leftovers)
    : disk_(disk), dir_(dir), at_(at), leftovers_(leftovers) {
  if (CanNameUnnamedFiles()) {
    // Unnamed, it needs no lock until it gets a temporary name.
    fd_ = TUniqueFd(disk_.Open(at_, dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, unnamedBits));
    if (fd_ || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string path = dir + "/" + RandomOwnName(kTemporaryPrefix, kTemporaryRandom);
    fd_ = TUniqueFd(
        disk_.Open(at_, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, namedBits));
    if (fd_) {
      path_ = path;
      if (LockOwnFile(disk_, fd_.get(), F_WRLCK)) return;
      Remove();
      return;
    }
    if (errno != EEXIST) return;
  }
  errno = EEXIST;
}

std::string TTemporary::Name() {
  if (!path_.empty()) return path_;
  if (!LockOwnFile(disk_, fd_.get(), F_WRLCK)) return {};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string path = dir_ + "/" + RandomOwnName(kTemporaryPrefix, kTemporaryRandom);
    if (LinkUnnamed(path)) {
      path_ = path;
      return path_;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

bool TTemporary::NameAs(const std::string& path) {
  if (path_.empty()) return LinkUnnamed(path);
  // The name moves to `path` unless a file stands there.
  if (disk_.Rename(at_, path_.c_str(), at_, path.c_str(), RENAME_NOREPLACE) == 0) {
    path_.clear();
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // A file system that takes no rename flags (FUSE ones: FAT, exFAT, SSH):
  // a second name where it takes hard links (the temporary one goes later).
  const dev_t device = DeviceOf(disk_, fd_.get());
  if (!RefusesLinks(device)) {
    if (disk_.Link(at_, path_.c_str(), at_, path.c_str(), 0) == 0) return true;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return false;
    RefuseLinks(device);
  }
  // Neither (FAT, exFAT): a look, then the rename. A file that appeared in
  // between would be replaced, as the caller replaces a taken name anyway.
  // A placeholder made first would be an empty file under the final name
  // if the process died before the rename.
  struct stat st {};
  if (disk_.Look(at_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  if (disk_.Rename(at_, path_.c_str(), at_, path.c_str()) != 0) return false;
  path_.clear();
  return true;
}

// Links the unnamed file under `path`: straight from the descriptor where
// this process may (it needs CAP_DAC_READ_SEARCH), else through /proc.
bool TTemporary::LinkUnnamed(const std::string& path) {
  static std::atomic<bool> direct{true};
  if (direct.load(std::memory_order_relaxed)) {
    if (disk_.Link(fd_.get(), "", at_, path.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    direct.store(false, std::memory_order_relaxed);
  }
  const std::string proc = ProcPath(fd_.get());
  return disk_.Link(AT_FDCWD, proc.c_str(), at_, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool LinkOpenFileAs(TDisk& disk, int fd, int folder, const std::string& name) {
  const std::string proc = ProcPath(fd);
  if (disk.Link(AT_FDCWD, proc.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) return false;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string temp = RandomOwnName(kTemporaryPrefix, kTemporaryRandom);
    if (disk.Link(AT_FDCWD, proc.c_str(), folder, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (disk.Rename(folder, temp.c_str(), folder, name.c_str()) == 0) return true;
    const int error = errno;
    disk.Remove(folder, temp.c_str());
    errno = error;
    return false;
  }
  return false;
}

namespace {

// The path of the name `name` relative to the open folder `at`, for a message.
std::string PathIn(int at, const std::string& name) {
  if (at == AT_FDCWD || (!name.empty() && name[0] == '/')) return name;
  char folder[PATH_MAX];
  const ssize_t n = ::readlink(ProcPath(at).c_str(), folder, sizeof folder - 1);
  return n > 0 ? std::string(folder, static_cast<size_t>(n)) + "/" + name : name;
}

}  // namespace

void TTemporary::Remove() {
  if (path_.empty()) return;
  // Tried again once: a name left here would be a leftover no run told of.
  if (disk_.Remove(at_, path_.c_str()) != 0 && errno != ENOENT && disk_.Remove(at_, path_.c_str()) != 0 &&
      errno != ENOENT && leftovers_) {
    leftovers_->Add(PathIn(at_, path_));
  }
  path_.clear();
}

bool IsTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryRandom || name.substr(0, 4) != kTemporaryPrefix) {
    return false;
  }
  for (char c : name.substr(kTemporaryPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

void RemoveStaleTemporaries(TDisk& disk, const std::string& directory) {
  if (HasNul(directory)) return;
  const TUniqueFd folder(
      disk.Open(AT_FDCWD, directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) RemoveStaleTemporaries(disk, folder.get());
}

void RemoveStaleTemporaries(TDisk& disk, int folder) {
  std::vector<std::string> found;
  disk.ListFolder(folder, [&](std::string_view name, unsigned char) {
    if (IsTemporaryName(name)) found.emplace_back(name);
    return true;
  });
  for (const std::string& name : found) {
    TUniqueFd fd(disk.Open(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!fd || disk.Look(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A write under way holds its lock; only an orphan can be locked here.
    if (LockOwnFile(disk, fd.get(), F_RDLCK)) disk.Remove(folder, name.c_str());
  }
}

std::vector<std::string> TTemporarySweep::Folder(const std::string& directory) {
  std::vector<std::string> putBack;
  if (!done_.insert(directory).second || HasNul(directory)) return putBack;
  const TUniqueFd folder(
      disk_.Open(AT_FDCWD, directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return putBack;
  RemoveStaleTemporaries(disk_, folder.get());
  for (const std::string& name : PutBackRollbacks(disk_, folder.get())) {
    putBack.push_back(directory.empty() ? name : directory + "/" + name);
  }
  return putBack;
}
