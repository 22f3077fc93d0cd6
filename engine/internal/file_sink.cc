#include "file_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "written_bytes.h"

namespace {

constexpr size_t kWritebackStep = size_t{8} << 20;
// Set by CancelWrites, from a signal handler: constant-initialized and
// lock-free, so that setting it is async-signal-safe.
constinit std::atomic<bool> writesCancelled{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool>& WritesCancelled() { return writesCancelled; }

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
  TFileSink(TDisk& disk, int fd, bool positioned) : disk_(disk), fd_(fd), positioned_(positioned) {}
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
    if (!thread_.joinable() && ++commits_ > 1 && !noThread_) {
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        noThread_ = true;  // no thread can be made: written on this one
      }
    }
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
    if (WritesCancelled().load(std::memory_order_relaxed)) {
      errno = ECANCELED;
      failed_ = true;
      return false;
    }
    while (left > 0) {
      size_t chunk = left < (size_t{1} << 30) ? left : (size_t{1} << 30);
      ssize_t n = positioned_ ? disk_.WriteAt(fd_, p, chunk, offset_) : disk_.Write(fd_, p, chunk);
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

  TDisk& disk_;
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
  bool noThread_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TJob> jobs_;
  bool busy_[kChunks] = {};
  bool done_ = false;
  std::atomic<bool> failed_{false};
};

}  // namespace

bool WriteAll(TDisk& disk, int fd, const TContentSource& source, bool positioned) {
  TFileSink sink(disk, fd, positioned);
  const bool produced = source(sink);
  return sink.Finish() && produced;
}

uint64_t WrittenBytes() { return WrittenCounter().load(std::memory_order_relaxed); }

void CancelWrites() { WritesCancelled().store(true, std::memory_order_relaxed); }
