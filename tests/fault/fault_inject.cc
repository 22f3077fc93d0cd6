// Preloaded into a program under test: fails the k-th call of one kind of
// file operation, as a failing disk or a kill would.
//
//   ZD_FAULT=KIND:K:WHAT   KIND one of open write link rename fsync syncfs
//                          unlink truncate allocate mkdir chown xattr;
//                          WHAT an errno name (EIO, ENOSPC, EPERM)
//                          or KILL (SIGKILL in place of the call) or
//                          CHANGE (before the call, as another program
//                          would: the first letter of the file
//                          ZD_FAULT_CHANGE in the other case, size kept)
//                          or APPEND (before the call: a line "fremd"
//                          appended to ZD_FAULT_CHANGE, as a log writer)
//   ZD_FAULT_COUNTS=FILE   at exit, "KIND COUNT" lines of the calls made
//   ZD_FAULT_HIT=FILE      written (empty) when the fault was injected
//   ZD_SLOW_FLUSH_MS=N     every fsync, fdatasync and syncfs takes N ms
//                          longer, as on a busy USB disk
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

extern "C" {

enum {
  kOpen,
  kWrite,
  kLink,
  kRename,
  kFsync,
  kSyncfs,
  kUnlink,
  kTruncate,
  kAllocate,
  kMkdir,
  kChown,
  kXattr,
  kKinds
};
static const char* const kNames[kKinds] = {"open",   "write",    "link",     "rename", "fsync", "syncfs",
                                           "unlink", "truncate", "allocate", "mkdir",  "chown", "xattr"};

static std::atomic<long> calls[kKinds];
static int faultKind = -1;
static long faultAt;
static int faultErrno;  // 0: kill, -1: change a file, -2: append to it
static int configured;

static void Configure(void) {
  const char* wanted = getenv("ZD_FAULT");
  if (!wanted) return;
  char kind[16] = {0};
  char what[16] = {0};
  if (sscanf(wanted, "%15[a-z]:%ld:%15[A-Z]", kind, &faultAt, what) != 3) return;
  for (int i = 0; i < kKinds; ++i) {
    if (strcmp(kind, kNames[i]) == 0) faultKind = i;
  }
  if (strcmp(what, "EIO") == 0)
    faultErrno = EIO;
  else if (strcmp(what, "ENOSPC") == 0)
    faultErrno = ENOSPC;
  else if (strcmp(what, "EPERM") == 0)
    faultErrno = EPERM;
  else if (strcmp(what, "KILL") == 0)
    faultErrno = 0;
  else if (strcmp(what, "CHANGE") == 0)
    faultErrno = -1;
  else if (strcmp(what, "APPEND") == 0)
    faultErrno = -2;
  else
    faultKind = -1;
}

__attribute__((constructor)) static void Start(void) {
  Configure();
  configured = 1;
}

__attribute__((destructor)) static void End(void) {
  const char* path = getenv("ZD_FAULT_COUNTS");
  if (!path) return;
  FILE* out = fopen(path, "w");
  if (!out) return;
  for (int i = 0; i < kKinds; ++i) fprintf(out, "%s %ld\n", kNames[i], calls[i].load());
  fclose(out);
}

// Swaps the case of the first letter of the file ZD_FAULT_CHANGE, in
// place, past this shim's counting.
static void ChangeFile(void) {
  const char* path = getenv("ZD_FAULT_CHANGE");
  if (!path) return;
  const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_RDWR | O_CLOEXEC));
  if (fd < 0) return;
  char bytes[4096];
  const long n = syscall(SYS_pread64, fd, bytes, sizeof bytes, 0L);
  for (long i = 0; i < n; ++i) {
    const char c = bytes[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      const char swapped = static_cast<char>(c ^ 0x20);
      syscall(SYS_pwrite64, fd, &swapped, 1L, static_cast<long>(i));
      break;
    }
  }
  syscall(SYS_close, fd);
}

// Appends a line to the file ZD_FAULT_CHANGE, past this shim's counting.
static void AppendToFile(void) {
  const char* path = getenv("ZD_FAULT_CHANGE");
  if (!path) return;
  const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CLOEXEC));
  if (fd < 0) return;
  syscall(SYS_write, fd, "fremd\n", 6L);
  syscall(SYS_close, fd);
}

// Counts a call of `kind`; nonzero (errno set) when this one is to fail.
static int Fails(int kind) {
  const long n = calls[kind].fetch_add(1) + 1;
  if (!configured || kind != faultKind || n != faultAt) return 0;
  const char* hit = getenv("ZD_FAULT_HIT");
  if (hit) close(creat(hit, 0600));
  if (faultErrno == -1) {
    ChangeFile();
    return 0;
  }
  if (faultErrno == -2) {
    AppendToFile();
    return 0;
  }
  if (faultErrno == 0) kill(getpid(), SIGKILL);
  errno = faultErrno;
  return 1;
}

#define REAL(name, type) (reinterpret_cast<type>(dlsym(RTLD_NEXT, name)))

static int OpenMode(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = OpenMode(flags, args);
  va_end(args);
  if (Fails(kOpen)) return -1;
  return REAL("open", int (*)(const char*, int, ...))(path, flags, mode);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = OpenMode(flags, args);
  va_end(args);
  if (Fails(kOpen)) return -1;
  return REAL("openat", int (*)(int, const char*, int, ...))(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) __attribute__((alias("openat")));

ssize_t write(int fd, const void* bytes, size_t count) {
  if (Fails(kWrite)) return -1;
  return REAL("write", ssize_t(*)(int, const void*, size_t))(fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  if (Fails(kWrite)) return -1;
  return REAL("pwrite", ssize_t(*)(int, const void*, size_t, off_t))(fd, bytes, count, offset);
}
ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t offset) __attribute__((alias("pwrite")));

int linkat(int from, const char* old, int to, const char* name, int flags) {
  if (Fails(kLink)) return -1;
  return REAL("linkat", int (*)(int, const char*, int, const char*, int))(from, old, to, name, flags);
}

int link(const char* old, const char* name) {
  if (Fails(kLink)) return -1;
  return REAL("link", int (*)(const char*, const char*))(old, name);
}

int renameat(int from, const char* old, int to, const char* name) {
  if (Fails(kRename)) return -1;
  return REAL("renameat", int (*)(int, const char*, int, const char*))(from, old, to, name);
}

int renameat2(int from, const char* old, int to, const char* name, unsigned flags) {
  if (Fails(kRename)) return -1;
  return REAL("renameat2", int (*)(int, const char*, int, const char*, unsigned))(from, old, to, name, flags);
}

int rename(const char* old, const char* name) {
  if (Fails(kRename)) return -1;
  return REAL("rename", int (*)(const char*, const char*))(old, name);
}

// Sleeps ZD_SLOW_FLUSH_MS milliseconds, where set.
static void SlowFlush(void) {
  const char* ms = getenv("ZD_SLOW_FLUSH_MS");
  if (ms) usleep(static_cast<useconds_t>(atoi(ms)) * 1000u);
}

int fsync(int fd) {
  SlowFlush();
  if (Fails(kFsync)) return -1;
  return REAL("fsync", int (*)(int))(fd);
}

int fdatasync(int fd) {
  SlowFlush();
  if (Fails(kFsync)) return -1;
  return REAL("fdatasync", int (*)(int))(fd);
}

int syncfs(int fd) {
  SlowFlush();
  if (Fails(kSyncfs)) return -1;
  return REAL("syncfs", int (*)(int))(fd);
}

int unlinkat(int dir, const char* path, int flags) {
  if (Fails(kUnlink)) return -1;
  return REAL("unlinkat", int (*)(int, const char*, int))(dir, path, flags);
}

int unlink(const char* path) {
  if (Fails(kUnlink)) return -1;
  return REAL("unlink", int (*)(const char*))(path);
}

int ftruncate(int fd, off_t length) {
  if (Fails(kTruncate)) return -1;
  return REAL("ftruncate", int (*)(int, off_t))(fd, length);
}
int ftruncate64(int fd, off_t length) __attribute__((alias("ftruncate")));

int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (Fails(kAllocate)) return -1;
  return REAL("fallocate", int (*)(int, int, off_t, off_t))(fd, mode, offset, length);
}
int fallocate64(int fd, int mode, off_t offset, off_t length) __attribute__((alias("fallocate")));

int mkdirat(int dir, const char* path, mode_t mode) {
  if (Fails(kMkdir)) return -1;
  return REAL("mkdirat", int (*)(int, const char*, mode_t))(dir, path, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  if (Fails(kChown)) return -1;
  return REAL("fchown", int (*)(int, uid_t, gid_t))(fd, owner, group);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  if (Fails(kXattr)) return -1;
  return REAL("fsetxattr", int (*)(int, const char*, const void*, size_t, int))(fd, name, value, size, flags);
}

}  // extern "C"
