#include "file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "file_error.h"

namespace {

int64_t Nanoseconds(const struct timespec& time) { return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec; }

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

TUniqueFd OpenForReading(const std::string& path) {
  if (HasNul(path)) return TUniqueFd();
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  return TUniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

TReadResult ReadOpenFile(int fd, TByteBuffer& bytes, TFileStamp* stamp, size_t mapFrom) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return TReadResult::kFailed;
  if (!LockWhole(fd, F_RDLCK))
    return errno == EACCES || errno == EAGAIN ? TReadResult::kInUse : TReadResult::kFailed;
  // Taken before the read: a change while reading shows as a change later.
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

TByteBuffer ReadFileBuffer(const std::string& path, TFileStamp* stamp) {
  TByteBuffer bytes;
  try {
    TUniqueFd fd = OpenForReading(path);
    const TReadResult read = fd ? ReadOpenFile(fd.get(), bytes, stamp) : TReadResult::kFailed;
    if (read == TReadResult::kInUse) throw TFileError(InUseError(path));
    if (read != TReadResult::kRead) throw TFileError(OpenError(path));
  } catch (const std::bad_alloc&) {
    throw TFileError(OutOfMemoryText(path));
  }
  return bytes;
}
