#include "temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <random>
#include <utility>

#include "file_read.h"

namespace {

constexpr std::string_view kTemporaryPrefix = ".~dz";
constexpr size_t kTemporaryRandom = 10;

// An open file description lock: unlike a classic fcntl lock it is not
// dropped when this process closes another descriptor of the file, and it
// is seen by a check from this process too.
bool LockOpenFile(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

std::string RandomTemporaryName() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name(kTemporaryPrefix);
  for (size_t i = 0; i < kTemporaryRandom; ++i) name += digits[random() % 36];
  return name;
}

dev_t DeviceOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_dev : 0;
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

bool& UnnamedFilesAllowed() {
  static bool allowed = true;
  return allowed;
}

}  // namespace

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool CanNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can && UnnamedFilesAllowed();
}

void SetUnnamedFilesAllowed(bool allowed) { UnnamedFilesAllowed() = allowed; }

TTemporary::TTemporary(const std::string& dir, mode_t mode, int at) : dir_(dir), at_(at) {
  if (CanNameUnnamedFiles()) {
    // Unnamed, it needs no lock until it gets a temporary name.
    fd_ = TUniqueFd(::openat(at_, dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd_ || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string path = dir + "/" + RandomTemporaryName();
    fd_ = TUniqueFd(::openat(at_, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
    if (fd_) {
      path_ = path;
      if (LockOpenFile(fd_.get(), F_WRLCK)) return;
      Remove();
      return;
    }
    if (errno != EEXIST) return;
  }
  errno = EEXIST;
}

std::string TTemporary::Name() {
  if (!path_.empty()) return path_;
  if (!LockOpenFile(fd_.get(), F_WRLCK)) return {};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string path = dir_ + "/" + RandomTemporaryName();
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
  if (::renameat2(at_, path_.c_str(), at_, path.c_str(), RENAME_NOREPLACE) == 0) {
    path_.clear();
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // A file system that takes no rename flags (FUSE ones: FAT, exFAT, SSH):
  // a second name where it takes hard links (the temporary one goes later).
  const dev_t device = DeviceOf(fd_.get());
  if (!RefusesLinks(device)) {
    if (::linkat(at_, path_.c_str(), at_, path.c_str(), 0) == 0) return true;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return false;
    RefuseLinks(device);
  }
  // Neither (FAT, exFAT): a look, then the rename. A file that appeared in
  // between would be replaced, as the caller replaces a taken name anyway.
  // A placeholder made first would be an empty file under the final name
  // if the process died before the rename.
  struct stat st {};
  if (::fstatat(at_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  if (::renameat(at_, path_.c_str(), at_, path.c_str()) != 0) return false;
  path_.clear();
  return true;
}

// Links the unnamed file under `path`: straight from the descriptor where
// this process may (it needs CAP_DAC_READ_SEARCH), else through /proc.
bool TTemporary::LinkUnnamed(const std::string& path) {
  static std::atomic<bool> direct{true};
  if (direct.load(std::memory_order_relaxed)) {
    if (::linkat(fd_.get(), "", at_, path.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    direct.store(false, std::memory_order_relaxed);
  }
  const std::string proc = ProcPath(fd_.get());
  return ::linkat(AT_FDCWD, proc.c_str(), at_, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool LinkOpenFileAs(int fd, int folder, const std::string& name) {
  const std::string proc = ProcPath(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) return false;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string temp = RandomTemporaryName();
    if (::linkat(AT_FDCWD, proc.c_str(), folder, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (::renameat(folder, temp.c_str(), folder, name.c_str()) == 0) return true;
    ::unlinkat(folder, temp.c_str(), 0);
    return false;
  }
  return false;
}

namespace {

std::mutex unremovedLock;
std::vector<std::string> unremoved;  // under unremovedLock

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
  if (::unlinkat(at_, path_.c_str(), 0) != 0 && errno != ENOENT && ::unlinkat(at_, path_.c_str(), 0) != 0 &&
      errno != ENOENT) {
    const std::lock_guard<std::mutex> hold(unremovedLock);
    unremoved.push_back(PathIn(at_, path_));
  }
  path_.clear();
}

std::vector<std::string> TakeUnremovedTemporaries() {
  const std::lock_guard<std::mutex> hold(unremovedLock);
  return std::exchange(unremoved, {});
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

void RemoveStaleTemporaries(const std::string& directory) {
  if (HasNul(directory)) return;
  const int folder = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  RemoveStaleTemporaries(folder);
  ::close(folder);
}

void RemoveStaleTemporaries(int folder) {
  // A listing of its own: it must not move the reading position of `folder`.
  const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = own >= 0 ? ::fdopendir(own) : nullptr;
  if (!listing) {
    if (own >= 0) ::close(own);
    return;
  }
  const int dirFd = ::dirfd(listing);
  while (const struct dirent* entry = ::readdir(listing)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    TUniqueFd fd(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A write under way holds its lock; only an orphan can be locked here.
    if (LockOpenFile(fd.get(), F_RDLCK)) ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(listing);
}

void TTemporarySweep::Folder(const std::string& directory) {
  if (done_.insert(directory).second) RemoveStaleTemporaries(directory);
}
