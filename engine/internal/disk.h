#pragma once

// The disk as the engine sees it: every call that changes the disk, looks
// at a name or lists a folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string_view>

/// Interface for the disk. Each call is the POSIX call it is named after,
/// with its arguments, its result and errno. TRealDisk makes the calls;
/// a test disk may fail any of them or act as a power cut would.
///
/// Calls may come from several threads at once (a run's writer and side
/// threads), each on its own descriptors.
class TDisk {
 public:
  virtual ~TDisk() = default;

  /// openat(2): a folder, a file to read or to replace, a new or an
  /// unnamed file (O_TMPFILE).
  virtual int Open(int at, const char* path, int flags, mode_t mode = 0) = 0;
  /// write(2) and pwrite(2).
  virtual ssize_t Write(int fd, const void* data, size_t size) = 0;
  virtual ssize_t WriteAt(int fd, const void* data, size_t size, off_t offset) = 0;
  /// fallocate(2): room reserved for a file.
  virtual int Reserve(int fd, int mode, off_t offset, off_t length) = 0;
  /// ftruncate(2).
  virtual int Truncate(int fd, off_t length) = 0;
  /// fsync(2): a file's content, or a folder's names, made durable.
  virtual int Sync(int fd) = 0;
  /// syncfs(2): everything on the file system of `fd` made durable.
  virtual int SyncFileSystem(int fd) = 0;
  /// linkat(2).
  virtual int Link(int fromAt, const char* from, int toAt, const char* to, int flags) = 0;
  /// renameat2(2); `flags` 0 is renameat(2).
  virtual int Rename(int fromAt, const char* from, int toAt, const char* to, unsigned flags = 0) = 0;
  /// unlinkat(2): a file, or (AT_REMOVEDIR) an empty folder.
  virtual int Remove(int at, const char* name, int flags = 0) = 0;
  /// mkdirat(2).
  virtual int MakeFolder(int at, const char* name, mode_t mode) = 0;
  /// fstatat(2); an open file is looked at with an empty name and
  /// AT_EMPTY_PATH (Look(fd)).
  virtual int Look(int at, const char* path, struct stat* st, int flags) = 0;
  int Look(int fd, struct stat* st) { return Look(fd, "", st, AT_EMPTY_PATH); }
  /// The names of the open folder `folder` (not "." and ".."), each with
  /// its dirent type, from a listing of its own: `each` returns false to
  /// stop. False, with errno, where the listing failed before its end.
  virtual bool ListFolder(int folder,
                          const std::function<bool(std::string_view name, unsigned char type)>& each) = 0;
  /// fchown(2), fchmod(2).
  virtual int SetOwner(int fd, uid_t owner, gid_t group) = 0;
  virtual int SetBits(int fd, mode_t bits) = 0;
  /// flistxattr(2), fgetxattr(2), fsetxattr(2).
  virtual ssize_t ListAttributes(int fd, char* names, size_t size) = 0;
  virtual ssize_t GetAttribute(int fd, const char* name, void* value, size_t size) = 0;
  virtual int SetAttribute(int fd, const char* name, const void* value, size_t size, int flags) = 0;
  /// fcntl(2) with F_SETLK, F_GETLK or F_OFD_SETLK: a record lock.
  virtual int Lock(int fd, int command, struct flock* lock) = 0;
  /// Whether no other open file description holds the file open as `fd`
  /// (open for writing, this process's only one): a write lease could be
  /// taken and was given back. False where the file system cannot tell.
  virtual bool NoOtherOpens(int fd) = 0;
};

/// The disk itself (TRealDisk, in real_disk.cc): the one the program uses.
TDisk& RealDisk();

/// `disk`, or the real one where none is given (a run's TRunDisk).
inline TDisk& DiskOr(TDisk* disk) { return disk ? *disk : RealDisk(); }
