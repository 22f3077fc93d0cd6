#include "file_read.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#include "file_error.h"

namespace {

int64_t Nanoseconds(const struct timespec& time) { return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec; }

// The coarsest step of a file's times among the file systems met: FAT
// stores its times in steps of two seconds, exFAT through FUSE and SSH
// folders in whole seconds.
constexpr int64_t kCoarsestTimeStep = 2'000'000'000;

// Whether the times in `st` might not tell this version of the file from
// one written after it: they are whole seconds (a file system with coarse
// times) and so recent that a write now could give the same ones.
int64_t AmbiguousFor(const struct stat& st) {
  if (st.st_mtim.tv_nsec != 0 || st.st_ctim.tv_nsec != 0) return 0;
  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  const int64_t age = Nanoseconds(now) - std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
  return age >= kCoarsestTimeStep || age < -kCoarsestTimeStep ? 0 : kCoarsestTimeStep - age;
}

// Looks at the file again once its times can no longer be those of a
// later write, so that another program's change during the run shows,
// same size and same second included. Only a file written in the last two
// seconds on a file system with coarse times waits.
bool TakeDistinctStat(int fd, struct stat& st) {
  for (int look = 0; look < 3; ++look) {
    const int64_t wait = AmbiguousFor(st);
    if (wait == 0) return true;
    const int64_t ns = wait + 10'000'000;
    struct timespec pause {
      ns / 1'000'000'000, ns % 1'000'000'000
    };
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    if (::fstat(fd, &st) != 0) return false;
  }
  return true;
}

}  // namespace

bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

bool LockWhole(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

TFileStamp StampOfStat(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<int64_t>(st.st_size), Nanoseconds(st.st_mtim),
          Nanoseconds(st.st_ctim),          static_cast<uint32_t>(st.st_mode & 07777)};
}

TFileStamp StampOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? StampOfStat(st) : TFileStamp{};
}

TFileStamp StampOf(const std::string& path) {
  struct stat st {};
  return !HasNul(path) && ::stat(path.c_str(), &st) == 0 ? StampOfStat(st) : TFileStamp{};
}

TUniqueFd OpenForReading(TDisk& disk, const std::string& path) {
  if (HasNul(path)) return TUniqueFd();
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  return TUniqueFd(disk.Open(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

TReadResult ReadOpenFile(int fd, TByteBuffer& bytes, TFileStamp* stamp, size_t mapFrom) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return TReadResult::kFailed;
  if (!LockWhole(fd, F_RDLCK))
    return errno == EACCES || errno == EAGAIN ? TReadResult::kInUse : TReadResult::kFailed;
  // Taken before the read: a change while reading shows as a change later.
  if (stamp && !TakeDistinctStat(fd, st)) return TReadResult::kFailed;
  if (stamp) *stamp = StampOfStat(st);
  if (static_cast<size_t>(st.st_size) >= mapFrom && bytes.MapFile(fd, static_cast<size_t>(st.st_size))) {
    return TReadResult::kRead;
  }

  // One byte more than the size, so that a file grown since fstat shows.
  bytes.Resize(static_cast<size_t>(st.st_size) + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.Resize(bytes.size() * 2);
    size_t want = bytes.size() - filled;
    if (want > (size_t{1} << 30)) want = size_t{1} << 30;
    ssize_t n = ::read(fd, bytes.data() + filled, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return TReadResult::kFailed;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  bytes.Resize(filled);
  return TReadResult::kRead;
}

TByteBuffer ReadFileBuffer(const std::string& path, TFileStamp* stamp, TDisk& disk) {
  TByteBuffer bytes;
  try {
    TUniqueFd fd = OpenForReading(disk, path);
    const TReadResult read = fd ? ReadOpenFile(fd.get(), bytes, stamp) : TReadResult::kFailed;
    if (read == TReadResult::kInUse) throw TFileError(InUseError(path));
    if (read != TReadResult::kRead) throw TFileError(OpenError(path));
  } catch (const std::bad_alloc&) {
    throw TFileError(OutOfMemoryText(path));
  }
  return bytes;
}
