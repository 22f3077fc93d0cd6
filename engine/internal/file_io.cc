#include "file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "side_worker.h"
#include "text_lines.h"

TUniqueFd& TUniqueFd::operator=(TUniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

TUniqueFd::~TUniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

bool LockWhole(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

constexpr size_t kWritebackStep = size_t{8} << 20;
// Files from this size on are mapped rather than read.
constexpr size_t kMapFrom = size_t{256} << 10;

std::atomic<uint64_t>& WrittenCounter() {
  static std::atomic<uint64_t> written{0};
  return written;
}

// What writes that bypass the page cache need their memory, offset and
// length aligned to.
constexpr size_t kDirectAlign = 4096;

struct TFreeAligned {
  void operator()(char* p) const { std::free(p); }
};

// The chunk buffers of this thread's writes, kept from one write to the
// next; aligned, so that whole chunks can bypass the page cache.
char* PooledChunk(int index) {
  thread_local std::unique_ptr<char, TFreeAligned> chunks[4];
  if (!chunks[index]) {
    // Room to start a chunk anywhere in its first block.
    chunks[index].reset(
        static_cast<char*>(std::aligned_alloc(kDirectAlign, TContentSink::kChunkSize + kDirectAlign)));
    if (!chunks[index]) throw std::bad_alloc();
  }
  return chunks[index].get();
}

// Writes the content at the file's current position, or from offset 0 with
// pwrite when `positioned`. Up to the first chunk everything is written at
// once; beyond that a writer thread takes the chunks while the next ones are
// made. Its aligned writes bypass the page cache where the file system
// allows: no copy into the cache and nothing left for the final flush. The
// rest goes through the cache, with writeback started every few MiB so the
// final flush has little left to wait for.
class TFileSink : public TContentSink {
 public:
  TFileSink(int fd, bool positioned) : fd_(fd), positioned_(positioned) {}
  ~TFileSink() override { Finish(); }

  bool Put(std::string_view piece) override {
    queued_ += piece.size();
    if (!thread_.joinable()) return Write(piece.data(), piece.size());
    return Queue({piece.data(), piece.size(), -1});
  }
  // A chunk starts where its first byte has the alignment of its place in
  // the file, so that the blocks behind can go past the cache.
  char* Chunk() override {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      for (int i = 0; i < kChunks; ++i) {
        if (!busy_[i]) {
          busy_[i] = true;
          current_ = i;
          currentData_ = PooledChunk(i) + queued_ % kDirectAlign;
          return currentData_;
        }
      }
      changed_.wait(lock);
    }
  }
  bool Commit(size_t used) override {
    const int chunk = current_;
    queued_ += used;
    if (!thread_.joinable() && ++commits_ > 1) thread_ = std::thread([this] { Run(); });
    if (!thread_.joinable()) {
      const bool ok = Write(currentData_, used);
      std::lock_guard<std::mutex> lock(mutex_);
      busy_[chunk] = false;
      return ok;
    }
    return Queue({currentData_, used, chunk});
  }
  /// Waits until everything is written; false when anything failed.
  bool Finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
      }
      changed_.notify_all();
      thread_.join();
    }
    SetDirect(false);  // the file's later writes go through the cache
    return !failed_;
  }

 private:
  struct TJob {
    const char* data;
    size_t size;
    int chunk;  // the pool buffer to free afterwards, or -1
  };
  static constexpr int kChunks = 4;

  bool Queue(TJob job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failed_) {
        if (job.chunk >= 0) busy_[job.chunk] = false;
        return false;
      }
      jobs_.push_back(job);
    }
    changed_.notify_all();
    return true;
  }
  void Run() {
    for (;;) {
      TJob job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = jobs_.front();
        jobs_.pop_front();
      }
      const bool ok = failed_ || WriteBehind(job.data, job.size);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ok) failed_ = true;
        if (job.chunk >= 0) busy_[job.chunk] = false;
      }
      changed_.notify_all();
    }
  }
  // The writer thread's write: up to the next aligned offset through the
  // cache, then, when the memory there is aligned as well, whole blocks
  // past it while the file system takes that, and the rest through the
  // cache again.
  bool WriteBehind(const char* p, size_t size) {
    const size_t head = std::min(size, (kDirectAlign - offset_ % kDirectAlign) % kDirectAlign);
    const bool aligned = reinterpret_cast<uintptr_t>(p + head) % kDirectAlign == 0;
    const size_t direct = directPossible_ && aligned ? (size - head) - (size - head) % kDirectAlign : 0;
    if (direct == 0) return SetDirect(false) && Write(p, size);
    if (head > 0 && !(SetDirect(false) && Write(p, head))) return false;
    if (SetDirect(true)) {
      if (!Write(p + head, direct)) return false;
    } else if (failed_ || !Write(p + head, direct)) {
      return false;
    }
    const size_t tail = size - head - direct;
    return tail == 0 || (SetDirect(false) && Write(p + head + direct, tail));
  }
  // Switches writes past the cache on or off; whether they now are as asked.
  // A file system that refuses them gets none from then on.
  bool SetDirect(bool on) {
    if (direct_ == on) return true;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) != 0) {
      if (on) {
        directPossible_ = false;
      } else {
        failed_ = true;
      }
      return false;
    }
    direct_ = on;
    return true;
  }
  bool Write(const char* p, size_t left) {
    while (left > 0) {
      size_t chunk = left < (size_t{1} << 30) ? left : (size_t{1} << 30);
      ssize_t n = positioned_ ? ::pwrite(fd_, p, chunk, offset_) : ::write(fd_, p, chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EINVAL && direct_) {  // not on this file system: through the cache
        directPossible_ = false;
        if (!SetDirect(false)) return false;
        continue;
      }
      if (n <= 0) {
        failed_ = true;
        return false;
      }
      p += n;
      offset_ += n;
      left -= static_cast<size_t>(n);
      WrittenCounter().fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    }
    if (static_cast<size_t>(offset_ - started_) >= kWritebackStep) {
      ::sync_file_range(fd_, started_, offset_ - started_, SYNC_FILE_RANGE_WRITE);
      started_ = offset_;
    }
    return true;
  }

  int fd_;
  bool positioned_;
  off_t offset_ = 0;
  off_t started_ = 0;    // writeback has been started up to here
  bool direct_ = false;  // writes go past the cache
  bool directPossible_ = true;
  int current_ = -1;
  char* currentData_ = nullptr;
  size_t queued_ = 0;  // bytes handed over so far
  int commits_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TJob> jobs_;
  bool busy_[kChunks] = {};
  bool done_ = false;
  std::atomic<bool> failed_{false};
};

bool WriteAll(int fd, const TContentSource& source, bool positioned) {
  TFileSink sink(fd, positioned);
  const bool produced = source(sink);
  return sink.Finish() && produced;
}

thread_local TFolderFlushes* folderFlushes = nullptr;

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links to the file that really holds the content. An
// unresolvable chain (a loop) gives false.
bool ResolveLinks(const std::string& path, std::string& target) {
  target = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return false;
    std::string link(buffer.data(), static_cast<size_t>(n));
    if (link.empty()) return false;
    if (link[0] == '/' || target.find('/') == std::string::npos) {
      target = link;
    } else {
      target = target.substr(0, target.rfind('/') + 1) + link;
    }
  }
  return false;
}

constexpr std::string_view kTemporaryPrefix = ".~dz";
constexpr size_t kTemporaryRandom = 10;

int RealFlush(int fd, TFlushKind kind) { return kind == TFlushKind::kFile ? ::fsync(fd) : ::syncfs(fd); }

TFlushCall& FlushCall() {
  static TFlushCall call = RealFlush;
  return call;
}

bool Flush(int fd, TFlushKind kind) { return FlushCall()(fd, kind) == 0; }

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

bool& UnnamedFilesAllowed() {
  static bool allowed = true;
  return allowed;
}

bool CanNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can && UnnamedFilesAllowed();
}

// The new content of a file on its way in. Where the file system allows, it
// is an unnamed file (O_TMPFILE) that gets a name only just before it takes
// its place, so a crash while writing leaves nothing; else a hidden named
// file, removed again on every failure. Either way the file is locked while
// this object lives, so no sweep takes it for a crash's leftover.
class TTemporary {
 public:
  TTemporary(const std::string& dir, mode_t mode) : dir_(dir) {
    if (CanNameUnnamedFiles()) {
      // One made ahead while the file before was flushed, where there is.
      if (mode == 0600 && folderFlushes) fd_ = folderFlushes->TakeSpare(dir);
      if (fd_) return;
      // Unnamed, it needs no lock until it gets a temporary name.
      fd_ = TUniqueFd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
      if (fd_ || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
      const std::string path = dir + "/" + RandomTemporaryName();
      fd_ = TUniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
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
  ~TTemporary() { Remove(); }
  TTemporary(const TTemporary&) = delete;
  TTemporary& operator=(const TTemporary&) = delete;

  explicit operator bool() const { return bool(fd_); }
  int fd() const { return fd_.get(); }

  /// Gives the content a hidden temporary name (for an unnamed file); the
  /// path, or empty on failure.
  std::string Name() {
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
  /// Gives the content the final name `path`, which must be free.
  bool NameAs(const std::string& path) {
    if (!path_.empty()) {
      if (::link(path_.c_str(), path.c_str()) == 0) return true;
      if (errno != EPERM && errno != EOPNOTSUPP) return false;
      // A file system without hard links: move the name, never over a file.
      if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) return false;
      path_.clear();
      return true;
    }
    return LinkUnnamed(path);
  }
  /// Links the unnamed file under `path`: straight from the descriptor where
  /// this process may (it needs CAP_DAC_READ_SEARCH), else through /proc.
  bool LinkUnnamed(const std::string& path) {
    static std::atomic<bool> direct{true};
    if (direct.load(std::memory_order_relaxed)) {
      if (::linkat(fd_.get(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
      if (errno != ENOENT && errno != EPERM) return false;
      direct.store(false, std::memory_order_relaxed);
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
    return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  /// The temporary name was consumed by a rename.
  void Renamed() { path_.clear(); }
  void Remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }

 private:
  std::string dir_;
  TUniqueFd fd_;
  std::string path_;  // the name, once it has one
};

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

void SyncDirectory(const std::string& dir) {
  TUniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) Flush(fd.get(), TFlushKind::kFile);
}

int64_t Nanoseconds(const struct timespec& time) { return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec; }

TFileStamp StampOfStat(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<int64_t>(st.st_size), Nanoseconds(st.st_mtim),
          Nanoseconds(st.st_ctim),          static_cast<uint32_t>(st.st_mode & 07777)};
}

bool ExceedsFileSizeLimit(size_t size) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  return size > limit.rlim_cur;
}

// Collects a content in memory.
class TBufferSink : public TContentSink {
 public:
  explicit TBufferSink(size_t expected) { bytes.Reserve(expected); }
  bool Put(std::string_view piece) override {
    const size_t at = bytes.size();
    bytes.Resize(at + piece.size());
    if (!piece.empty()) std::memcpy(bytes.data() + at, piece.data(), piece.size());
    return true;
  }
  char* Chunk() override {
    filled_ = bytes.size();
    bytes.Resize(filled_ + kChunkSize);
    return bytes.data() + filled_;
  }
  bool Commit(size_t used) override {
    bytes.Resize(filled_ + used);
    return true;
  }

  TByteBuffer bytes;

 private:
  size_t filled_ = 0;
};

// Writes over the file itself, keeping its inode and so its hard links. The
// blocks are reserved first, so a full disk fails before any byte changes.
// The new content is made in full before the first byte is written: it may
// come from a view of this very file, whose bytes ahead of the reading a
// longer content would overwrite before they are read.
bool RewriteInPlace(int fd, const struct stat& st, size_t size, const TContentSource& source,
                    const TWriteOptions& options) {
  if (ExceedsFileSizeLimit(size)) return false;
  if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    // Without fallocate only a file that already owns enough blocks is safe.
    bool unsupported = errno == EOPNOTSUPP || errno == ENOSYS;
    if (!unsupported || size > static_cast<size_t>(st.st_blocks) * 512) return false;
  }
  TBufferSink content(size);
  if (!source(content)) return false;
  const std::string_view bytes = content.bytes.View();
  if (!WriteAll(
          fd, [bytes](TContentSink& sink) { return sink.Put(bytes); }, true))
    return false;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
  if (options.mode && ::fchmod(fd, *options.mode) != 0) return false;
  return Flush(fd, TFlushKind::kFile);
}

}  // namespace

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

bool ReadOpenFile(int fd, TByteBuffer& bytes, TFileStamp* stamp, bool mapLarge) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!LockWhole(fd, F_RDLCK)) return false;
  // Taken before the read: a change while reading shows as a change later.
  if (stamp) *stamp = StampOfStat(st);
  if (mapLarge && static_cast<size_t>(st.st_size) >= kMapFrom &&
      bytes.MapFile(fd, static_cast<size_t>(st.st_size))) {
    return true;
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
    if (n < 0) return false;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  bytes.Resize(filled);
  return true;
}

TWriteResult ReplaceFileContent(const std::string& path, std::string_view bytes,
                                const TWriteOptions& options) {
  return ReplaceFileContent(
      path, [bytes] { return bytes.size(); }, [bytes](TContentSink& sink) { return sink.Put(bytes); },
      options);
}

TWriteResult ReplaceFileContent(const std::string& path, const TContentSize& size,
                                const TContentSource& source, const TWriteOptions& options) {
  constexpr TWriteResult kFailed = TWriteResult::kFailed;
  if (path.empty() || HasNul(path)) return kFailed;
  std::string target = path;
  if (!options.replaceEntry && !ResolveLinks(path, target)) return kFailed;
  const std::string dir = DirectoryOf(target);

  // Mode, owner and link count come from the descriptor that is written,
  // not from an earlier look at the name.
  TUniqueFd original;
  struct stat st {};
  if (!options.replaceEntry) {
    original = TUniqueFd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!original && errno != ENOENT) return kFailed;
    if (original) {
      if (::fstat(original.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kFailed;
      // A file without any write bit is read-only for everyone, root included.
      if ((st.st_mode & 0222) == 0) return kFailed;
      if (!LockWhole(original.get(), F_WRLCK)) return kFailed;
    }
  }
  const bool exists = bool(original);
  if (options.unchangedSince && (!exists || StampOfStat(st) != *options.unchangedSince)) {
    return TWriteResult::kChanged;
  }
  auto inPlace = [&] {
    return RewriteInPlace(original.get(), st, size(), source, options) ? TWriteResult::kWritten : kFailed;
  };
  if (exists && st.st_nlink > 1) return inPlace();

  // A file that keeps old bits or gets given ones is private until they are set.
  TTemporary temp(dir, exists || options.mode ? 0600 : 0666);
  if (!temp) {
    if (exists && (errno == EACCES || errno == EPERM)) return inPlace();
    return kFailed;
  }
  if (!WriteAll(temp.fd(), source, false)) return kFailed;
  if (exists) {
    if (::fchown(temp.fd(), st.st_uid, st.st_gid) != 0) {
      (void)::fchown(temp.fd(), static_cast<uid_t>(-1), st.st_gid);
    }
    CopyExtendedAttributes(original.get(), temp.fd());
  }
  if (exists || options.mode) {
    if (::fchmod(temp.fd(), options.mode ? *options.mode : st.st_mode & 07777) != 0) return kFailed;
  }
  // The next file's unnamed file is made meanwhile.
  if (folderFlushes && !options.flushFolderNow) folderFlushes->MakeSpare(dir);
  const bool flushed = Flush(temp.fd(), TFlushKind::kFile);
  if (folderFlushes) folderFlushes->WaitForSpare();
  if (!flushed) return kFailed;
  const std::string tempPath = temp.Name();
  if (tempPath.empty()) return kFailed;
  if (options.unchangedSince) {
    // The last look before the new content takes the file's place.
    struct stat now {};
    if (::lstat(target.c_str(), &now) != 0 || StampOfStat(now) != *options.unchangedSince) {
      return TWriteResult::kChanged;
    }
  }
  if (::rename(tempPath.c_str(), target.c_str()) != 0) return kFailed;
  temp.Renamed();
  // A small replaced file is let go on the side thread; a large one here, so
  // that its blocks are free again before the next file needs room.
  constexpr off_t kLetGoLaterUpTo = off_t{1} << 20;
  if (folderFlushes && !options.flushFolderNow && st.st_size <= kLetGoLaterUpTo) {
    folderFlushes->CloseLater(std::move(original));
  }
  if (folderFlushes && !options.flushFolderNow) {
    folderFlushes->Add(dir);
  } else {
    SyncDirectory(dir);
  }
  return TWriteResult::kWritten;
}

TCreateResult CreateNewFile(const std::string& path, mode_t mode, const TContentSource& source) {
  if (path.empty() || HasNul(path)) return TCreateResult::kFailed;
  // Made with its bits at once; only where the umask took some away are
  // they set again (a change of the inode costs more than a look at it).
  TTemporary temp(DirectoryOf(path), mode);
  if (!temp || !WriteAll(temp.fd(), source, false)) return TCreateResult::kFailed;
  struct stat st {};
  if (::fstat(temp.fd(), &st) != 0 || ((st.st_mode & 07777) != mode && ::fchmod(temp.fd(), mode) != 0)) {
    return TCreateResult::kFailed;
  }
  // Its way to the disk starts now, so the flush of the batch finds little left.
  ::sync_file_range(temp.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (!temp.NameAs(path)) return errno == EEXIST ? TCreateResult::kExists : TCreateResult::kFailed;
  return TCreateResult::kCreated;
}

uint64_t WrittenBytes() { return WrittenCounter().load(std::memory_order_relaxed); }

bool FlushFileSystem(int directory) { return Flush(directory, TFlushKind::kFileSystem); }

// Unnamed files made ahead, one for each folder at most.
struct TFolderFlushes::TSpares {
  std::vector<std::pair<std::string, TUniqueFd>> made;
  std::string making;  // the folder of the one in hand, if any
  TUniqueFd result;
  TUniqueFd closing;  // a replaced file, closed by the next job
  TSideWorker side;   // last: done before the rest goes
};

TFolderFlushes::TFolderFlushes() : outer_(folderFlushes) { folderFlushes = this; }

TFolderFlushes::~TFolderFlushes() {
  Flush();
  folderFlushes = outer_;
}

void TFolderFlushes::MakeSpare(const std::string& folder) {
  if (!CanNameUnnamedFiles()) return;
  if (!spares_) spares_ = std::make_unique<TSpares>();
  TSpares& spares = *spares_;
  if (!spares.making.empty()) return;
  for (const auto& [known, fd] : spares.made) {
    if (known == folder) return;
  }
  spares.making = folder;
  spares.side.Start([&spares, replaced = std::make_shared<TUniqueFd>(std::move(spares.closing))] {
    *replaced = TUniqueFd();
    spares.result = TUniqueFd(::open(spares.making.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  });
}

void TFolderFlushes::CloseLater(TUniqueFd replaced) {
  if (!spares_) return;                    // closed here and now
  spares_->closing = std::move(replaced);  // one held before is closed here
}

void TFolderFlushes::WaitForSpare() {
  if (!spares_ || spares_->making.empty()) return;
  TSpares& spares = *spares_;
  spares.side.Wait();
  if (spares.result) spares.made.emplace_back(spares.making, std::move(spares.result));
  spares.making.clear();
}

TUniqueFd TFolderFlushes::TakeSpare(const std::string& folder) {
  if (!spares_) return TUniqueFd();
  WaitForSpare();
  auto& made = spares_->made;
  for (auto it = made.begin(); it != made.end(); ++it) {
    if (it->first != folder) continue;
    TUniqueFd fd = std::move(it->second);
    made.erase(it);
    return fd;
  }
  return TUniqueFd();
}

void TFolderFlushes::Add(const std::string& folder) {
  for (const std::string& known : folders_) {
    if (known == folder) return;
  }
  folders_.push_back(folder);
}

void TFolderFlushes::Flush() {
  if (spares_) {
    WaitForSpare();
    spares_->closing = TUniqueFd();
  }
  for (const std::string& folder : folders_) SyncDirectory(folder);
  folders_.clear();
}

void SetUnnamedFilesAllowed(bool allowed) { UnnamedFilesAllowed() = allowed; }

TFlushCall SetFlushCall(TFlushCall call) {
  TFlushCall old = FlushCall();
  FlushCall() = call ? call : RealFlush;
  return old;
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
  DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!listing) return;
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
