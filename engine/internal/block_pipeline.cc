#include "block_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "line_scan.h"
#include "side_worker.h"
#include "substring_search.h"

namespace {

using TSearchPair = std::pair<TSubstringSearcher, std::string_view>;

// A block of whole lines through the pairs before the last, and the places
// where the last one matches in what they leave.
struct TBlock {
  const char* text = nullptr;
  size_t length = 0;
  std::vector<size_t> matches;
  size_t replaced = 0;  // in every block this one held
  std::vector<char> buffers[2];

  void Transform(const std::vector<TSearchPair>& pairs, bool lastApplies, const char* from, size_t size) {
    text = from;
    length = size;
    int in = -1;
    for (size_t p = 0; p + (lastApplies ? 1 : 0) < pairs.size(); ++p) {
      std::vector<char>& to = buffers[in == 0 ? 1 : 0];
      if (!Through(pairs[p], to)) continue;  // no match
      in = in == 0 ? 1 : 0;
      text = buffers[in].data();
    }
    matches.clear();
    if (lastApplies) {
      pairs.back().first.ForEachMatch(text, 0, length, [&](size_t m) { matches.push_back(m); });
      replaced += matches.size();
    }
  }

 private:
  // The text through one pair into `to`; false, and `to` left, where it
  // does not match. `length` becomes the new length.
  bool Through(const TSearchPair& pair, std::vector<char>& to) {
    const auto& [searcher, replace] = pair;
    const size_t k = searcher.Size();
    size_t start = 0;
    size_t written = 0;
    auto put = [&](const char* bytes, size_t n) {
      if (n == 0) return;
      if (to.size() < written + n) to.resize(2 * (written + n));
      std::memcpy(to.data() + written, bytes, n);
      written += n;
    };
    searcher.ForEachMatch(text, 0, length, [&](size_t m) {
      ++replaced;
      put(text + start, m - start);
      put(replace.data(), replace.size());
      start = m + k;
    });
    if (written == 0 && start == 0) return false;
    put(text + start, length - start);
    length = written;
    return true;
  }
};

// The lines of `text` (each with its line end, the last one without when
// `open`) with CR LF, the `matches` of a search text of `searchSize`
// replaced on the way. The hottest loop of a replace run: a plain loop
// whose state stays in registers, and a short line copied by one copy of
// fixed size where the bytes after it may be read and overwritten.
bool EmitLines(TChunkFiller& out, const char* text, size_t length, bool open,
               const std::vector<size_t>& matches, size_t searchSize, std::string_view replace) {
  constexpr size_t kShort = 64;
  const size_t* match = matches.data();
  const size_t* const matchesEnd = match + matches.size();
  size_t pos = 0;
  for (;;) {
    const size_t e = NextLineEnd(text, pos, length);
    if (e == length && !open) return true;
    for (; match != matchesEnd && *match < e; ++match) {
      if (!out.Append(text + pos, *match - pos) || !out.Append(replace)) return false;
      pos = *match + searchSize;
    }
    const size_t n = e - pos;
    if (n <= kShort && pos + kShort <= length && out.Fits(kShort + 2)) {
      char* at = out.Position();
      std::memcpy(at, text + pos, kShort);
      at[n] = '\r';
      at[n + 1] = '\n';
      out.Advance(n + 2);
    } else if (out.Fits(n + 2)) {
      char* at = out.Position();
      std::memcpy(at, text + pos, n);
      at[n] = '\r';
      at[n + 1] = '\n';
      out.Advance(n + 2);
    } else if (!out.Append(text + pos, n) || !out.Append("\r\n", 2)) {
      return false;
    }
    if (e == length) return true;
    pos = e + LineEndLength(text, e, length);
  }
}

// The blocks in order, each one through the pairs on whichever thread
// comes to it first, a few slots ahead of the writing.
class TBlockPipeline {
 public:
  explicit TBlockPipeline(const TLineStore& lines)
      : lines_(lines), slots_(std::max<size_t>(lines.tuning.slots, 1)) {
    data_ = lines.data.View().data();
    size_ = lines.data.size();
    // A pair whose search text holds a line end finds nothing in plain
    // text, and the pairs before the last bring none in.
    for (const auto& [search, replace] : lines.pending) {
      if (!HasLineEnd(search)) pairs_.emplace_back(TSubstringSearcher(search), replace);
    }
    lastApplies_ = !lines.pending.empty() && !HasLineEnd(lines.pending.back().first);
  }

  bool Run(TChunkFiller& out, size_t& replaced, bool emit) {
    std::optional<TSideWorker> side;
    // Whatever way this function is left, the side thread stops first.
    struct TStop {
      explicit TStop(TBlockPipeline& pipeline) : pipeline(pipeline) {}
      TStop(const TStop&) = delete;
      ~TStop() { pipeline.StopSide(); }
      TBlockPipeline& pipeline;
    };
    std::optional<TStop> stopSide;
    if (size_ > lines_.tuning.sideThreadFrom && !pairs_.empty()) {
      side.emplace();
      stopSide.emplace(*this);
      side->Start([this] { SideThread(); });
    }
    for (size_t k = 0;; ++k) {
      const std::optional<bool> made = Wait(k);
      if (!made) break;  // no more blocks
      if (!*made) {
        side->Wait();  // throws what the side thread threw
        return false;
      }
      if (emit && !Emit(out, slots_[k % slots_.size()])) return false;
      std::lock_guard<std::mutex> lock(mutex_);
      written_ = k + 1;
      changed_.notify_all();
    }
    stopSide.reset();
    if (side) side->Wait();
    for (const TSlot& slot : slots_) replaced += slot.block.replaced;
    // An empty last line without a line end leaves no bytes to find it by.
    if (lines_.lastOpen && size_ == 0) return out.Append("\r\n", 2);
    return true;
  }

 private:
  struct TSlot {
    TBlock block;
    size_t end = 0;
    bool done = false;
  };

  // A block ends behind the first line end from `block` bytes on (a CR LF
  // whole), or at the end of the text.
  size_t BlockEnd(size_t begin) const {
    size_t end = size_;
    ForEachLineEndByte(data_, std::min(begin + lines_.tuning.block, size_), size_, [&](size_t e) {
      end = e + LineEndLength(data_, e, size_);
      return false;
    });
    return end;
  }
  // Takes the next block into its slot and makes it; under the lock.
  void Make(std::unique_lock<std::mutex>& lock) {
    TSlot& slot = slots_[claimed_++ % slots_.size()];
    const size_t begin = next_;
    slot.end = next_ = BlockEnd(begin);
    slot.done = false;
    lock.unlock();
    slot.block.Transform(pairs_, lastApplies_, data_ + begin, slot.end - begin);
    lock.lock();
    slot.done = true;
    changed_.notify_all();
  }
  bool RoomAhead() const { return next_ < size_ && claimed_ < written_ + slots_.size(); }
  // Whether block `k` is made, once it is: false when the side thread
  // failed, nothing when there is no block `k`. Until it is made, the
  // blocks behind it are worked on here too.
  std::optional<bool> Wait(size_t k) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (k == claimed_) {
      if (next_ >= size_) return std::nullopt;
      Make(lock);
    }
    TSlot& slot = slots_[k % slots_.size()];
    while (!slot.done && !failed_) {
      if (RoomAhead()) {
        Make(lock);
      } else {
        changed_.wait(lock);
      }
    }
    return slot.done;
  }
  void SideThread() {
    std::unique_lock<std::mutex> lock(mutex_);
    try {
      for (;;) {
        changed_.wait(lock, [&] { return stop_ || next_ >= size_ || claimed_ < written_ + slots_.size(); });
        if (stop_ || next_ >= size_) return;
        Make(lock);
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      failed_ = true;
      changed_.notify_all();
      throw;
    }
  }
  void StopSide() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }
  bool Emit(TChunkFiller& out, const TSlot& slot) const {
    const size_t lastSize = lastApplies_ ? pairs_.back().first.Size() : 0;
    const std::string_view lastReplace = lastApplies_ ? pairs_.back().second : std::string_view();
    return EmitLines(out, slot.block.text, slot.block.length, slot.end == size_ && lines_.lastOpen,
                     slot.block.matches, lastSize, lastReplace);
  }

  const TLineStore& lines_;
  const char* data_;
  size_t size_;
  std::vector<TSearchPair> pairs_;
  bool lastApplies_ = false;
  std::vector<TSlot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t claimed_ = 0;   // blocks taken by a thread
  size_t written_ = 0;   // blocks written out, whose slots are free again
  size_t next_ = 0;      // where the next block to take begins
  bool stop_ = false;    // the side thread takes no more
  bool failed_ = false;  // the side thread threw
};

}  // namespace

bool WriteInBlocks(const TLineStore& lines, TChunkFiller& out, size_t& replaced, bool emit) {
  return TBlockPipeline(lines).Run(out, replaced, emit);
}
