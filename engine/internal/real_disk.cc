/*
 * TRealDisk implements TDisk by passing each call straight to the matching Linux system call,
 * returning its result and leaving errno as that call set it. ListFolder and NoOtherOpens are the
 * only two with steps of their own. RealDisk hands out a single function-local instance, so every
 * caller that takes it shares the same object.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "disk.h"

namespace {

// Every call as the system makes it.
class TRealDisk final : public TDisk {
 public:
  int Open(int at, const char* path, int flags, mode_t mode) override {
    return ::openat(at, path, flags, mode);
  }
  ssize_t Write(int fd, const void* data, size_t size) override { return ::write(fd, data, size); }
  ssize_t WriteAt(int fd, const void* data, size_t size, off_t offset) override {
    return ::pwrite(fd, data, size, offset);
  }
  int Reserve(int fd, int mode, off_t offset, off_t length) override {
    return ::fallocate(fd, mode, offset, length);
  }
  int Truncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int Sync(int fd) override { return ::fsync(fd); }
  int SyncFileSystem(int fd) override { return ::syncfs(fd); }
  int Link(int fromAt, const char* from, int toAt, const char* to, int flags) override {
    return ::linkat(fromAt, from, toAt, to, flags);
  }
  int Rename(int fromAt, const char* from, int toAt, const char* to, unsigned flags) override {
    // Only a rename with flags goes to renameat2; zero flags take the plain renameat.
    return flags == 0 ? ::renameat(fromAt, from, toAt, to) : ::renameat2(fromAt, from, toAt, to, flags);
  }
  int Remove(int at, const char* name, int flags) override { return ::unlinkat(at, name, flags); }
  int MakeFolder(int at, const char* name, mode_t mode) override { return ::mkdirat(at, name, mode); }
  int Look(int at, const char* path, struct stat* st, int flags) override {
    return ::fstatat(at, path, st, flags);
  }
  bool ListFolder(int folder, const std::function<bool(std::string_view, unsigned char)>& each) override;
  int SetOwner(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }
  int SetBits(int fd, mode_t bits) override { return ::fchmod(fd, bits); }
  ssize_t ListAttributes(int fd, char* names, size_t size) override { return ::flistxattr(fd, names, size); }
  ssize_t GetAttribute(int fd, const char* name, void* value, size_t size) override {
    return ::fgetxattr(fd, name, value, size);
  }
  int SetAttribute(int fd, const char* name, const void* value, size_t size, int flags) override {
    return ::fsetxattr(fd, name, value, size, flags);
  }
  int Lock(int fd, int command, struct flock* lock) override { return ::fcntl(fd, command, lock); }
  bool NoOtherOpens(int fd) override;
};

bool TRealDisk::ListFolder(int folder, const std::function<bool(std::string_view, unsigned char)>& each) {
  // A listing of its own: the reading position of `folder` stays.
  const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return false;
  // From here the stream owns `own`, and closedir below closes it. On failure `own` is closed
  // here, and errno is restored so the caller sees the fdopendir error rather than one from close.
  DIR* listing = ::fdopendir(own);
  if (!listing) {
    const int error = errno;
    ::close(own);
    errno = error;
    return false;
  }
  bool whole = true;
  for (;;) {
    // readdir returns null both at the end and on failure, so errno is reset before each call and
    // only errno tells the two apart.
    errno = 0;
    const struct dirent* entry = ::readdir(listing);
    if (!entry) {
      whole = errno == 0;  // the end, or a failure that must not pass for it
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // A callback that returns false stops the listing early; the result stays true then, since
    // nothing failed.
    if (!each(name, entry->d_type)) break;
  }
  // errno is saved across closedir so a readdir failure reaches the caller unchanged.
  const int error = errno;
  ::closedir(listing);
  errno = error;
  return whole;
}

// The write lease is granted only where no other open of the file exists, and it is released at
// once. False where either fcntl fails, including a refused lease.
bool TRealDisk::NoOtherOpens(int fd) {
  // A lease that is broken while held signals its holder: with a signal
  // whose default is to be ignored, not SIGIO, which would end the process.
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0 || ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return false;
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return true;
}

}  // namespace

// The instance is built on the first call and shared by every later one.
TDisk& RealDisk() {
  static TRealDisk disk;
  return disk;
}
