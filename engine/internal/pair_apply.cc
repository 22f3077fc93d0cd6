#include "pair_apply.h"

#include <cstring>
#include <utility>
#include <vector>

#include "line_rewrite.h"
#include "line_scan.h"

namespace {

constexpr size_t npos = std::string_view::npos;

// Finds the occurrences of a search text in the line buffer, in order. A
// search text without CR and LF cannot match across the line end behind
// each line, so it is searched in the whole buffer at once; any other is
// searched line by line, which needs the index.
class TMatchFinder {
 public:
  TMatchFinder(const TLineStore& lines, std::string_view search)
      : data_(lines.data.View()),
        starts_(lines.starts),
        ends_(lines.ends),
        searcher_(search),
        perLine_(HasLineEnd(search)) {}

  /// The first occurrence at or after `from`, or npos. `from` never goes
  /// back, and in line mode the bounds of a line are read on entering it,
  /// so the caller may move the starts of lines already passed.
  size_t Next(size_t from) {
    if (!perLine_) return Find(from, data_.size());
    for (;;) {
      if (!inLine_) {
        if (line_ >= ends_.size()) return npos;
        lineBegin_ = starts_[line_];
        lineEnd_ = starts_[line_ + 1] - ends_[line_];
        inLine_ = true;
      }
      size_t hit = Find(from > lineBegin_ ? from : lineBegin_, lineEnd_);
      if (hit != npos) return hit;
      ++line_;
      inLine_ = false;
    }
  }

 private:
  size_t Find(size_t from, size_t to) const { return searcher_.Find(data_.data(), from, to); }

  std::string_view data_;
  const std::vector<size_t>& starts_;
  const std::vector<unsigned char>& ends_;
  TSubstringSearcher searcher_;
  bool perLine_;
  size_t line_ = 0;
  bool inLine_ = false;
  size_t lineBegin_ = 0;
  size_t lineEnd_ = 0;
};

// ApplyPair for a longer replacement whose matches are all known: from the
// last match back, the text behind match k moves by (k + 1) times the
// growth, the replacement goes where match k now starts.
void ExpandInPlace(TLineStore& lines, const std::vector<size_t>& matches, std::string_view search,
                   std::string_view replace) {
  const size_t grow = replace.size() - search.size();
  const size_t oldSize = lines.data.size();
  lines.data.Resize(oldSize + matches.size() * grow);
  char* data = lines.data.data();
  size_t end = oldSize;
  for (size_t k = matches.size(); k-- > 0;) {
    const size_t tail = matches[k] + search.size();
    std::memmove(data + tail + (k + 1) * grow, data + tail, end - tail);
    std::memcpy(data + matches[k] + k * grow, replace.data(), replace.size());
    end = matches[k];
  }
  if (!lines.indexed) return;
  size_t before = 0;  // matches before the line start in hand
  for (size_t& start : lines.starts) {
    while (before < matches.size() && matches[before] < start) ++before;
    start += before * grow;
  }
}

// The text copied with the matches replaced: behind the reading position in
// the same buffer, or into a new one whose pages are made a window at a
// time ahead of the copy while the old ones are given back behind it, so
// memory never holds both whole.
class TReplacingCopy {
 public:
  TReplacingCopy(TLineStore& lines, bool copying, size_t newSize)
      : lines_(lines), copying_(copying), window_(lines.tuning.copyWindow) {
    if (copying) copy_ = TByteBuffer(newSize, false);
    dest_ = copying ? copy_.data() : lines.data.data();
    source_ = std::as_const(lines.data).data();
    Window();
  }
  /// Copies the text up to `to`.
  void CopyUpTo(size_t to) {
    Move(to);
    Window();
  }
  /// Puts `replace` in place of the `skip` bytes at the reading position.
  void Replace(std::string_view replace, size_t skip) {
    std::memcpy(dest_ + write_, replace.data(), replace.size());
    write_ += replace.size();
    read_ += skip;
  }
  /// Copies the rest and puts the result in place of the text.
  void Finish() {
    Move(lines_.data.size());
    if (copying_) lines_.data = std::move(copy_);
    lines_.data.Resize(write_);
  }

 private:
  void Move(size_t to) {
    // The copy between two matches may be long: it goes a window at a time.
    while (copying_ && write_ + (to - read_) > windowEnd_) {
      // A replacement longer than half a window may have passed its end.
      const size_t part = windowEnd_ > write_ ? windowEnd_ - write_ : 0;
      std::memcpy(dest_ + write_, source_ + read_, part);
      write_ += part;
      read_ += part;
      Window();
    }
    if (dest_ + write_ != source_ + read_) std::memmove(dest_ + write_, source_ + read_, to - read_);
    write_ += to - read_;
    read_ = to;
  }
  void Window() {
    if (!copying_ || write_ + (window_ / 2) < windowEnd_) return;
    copy_.Prepare(windowEnd_, windowEnd_ + window_);
    windowEnd_ += window_;
    lines_.data.Release(released_, read_);
    released_ = read_;
  }

  TLineStore& lines_;
  bool copying_;
  size_t window_;
  TByteBuffer copy_;
  char* dest_ = nullptr;
  const char* source_ = nullptr;
  size_t read_ = 0;
  size_t write_ = 0;
  size_t windowEnd_ = 0;  // the copy's pages are ready up to here...
  size_t released_ = 0;   // ...and the old ones given back up to here
};

}  // namespace

void ApplyPair(TLineStore& lines, std::string_view search, std::string_view replace) {
  // In plain text every CR and LF ends a line, and no match may cross one.
  if (lines.plain && HasLineEnd(search)) return;
  // A line end brought in is not one; deleting the whole text between a
  // lone CR and an LF would join them. Either needs the index from then on.
  const bool needsIndex = HasLineEnd(replace) || (replace.empty() && lines.loneCRs > 0);
  if (needsIndex && !lines.indexed) lines.BuildIndex();
  lines.ForgetStarts();

  TMatchFinder finder(lines, search);
  const size_t first = finder.Next(0);
  if (first == npos) return;  // the common case: nothing to copy
  if (needsIndex) lines.plain = false;
  lines.asMade = false;

  // A replacement no longer than its search text is done in place, writing
  // behind the reading position, unless the text is still the file's own
  // view: changing that would copy it page by page. A longer one, or one on
  // a file's view, goes into a new buffer.
  const size_t size = lines.data.size();
  const bool longer = replace.size() > search.size();
  size_t newSize = size;
  if (longer) {
    // Counting first gives the final size. While the matches are not too
    // many, their places are kept and the text grows where it lies.
    TMatchFinder counter(lines, search);
    std::vector<size_t> matches;
    const size_t keepAtMost = size / 32 + 16;
    size_t count = 0;
    for (size_t m = first; m != npos; m = counter.Next(m + search.size()), ++count) {
      if (count < keepAtMost) matches.push_back(m);
    }
    if (count <= keepAtMost && !lines.data.IsFileView()) {
      lines.settledCount += count;
      return ExpandInPlace(lines, matches, search, replace);
    }
    newSize = size + count * (replace.size() - search.size());
  }
  TReplacingCopy copy(lines, longer || lines.data.IsFileView(), newSize);
  // A line that starts before a match moves by the matches before it.
  size_t line = 0;
  size_t shift = 0;
  auto moveStarts = [&](size_t upTo) {
    for (; lines.indexed && line < lines.starts.size() && lines.starts[line] <= upTo; ++line) {
      lines.starts[line] = longer ? lines.starts[line] + shift : lines.starts[line] - shift;
    }
  };
  for (size_t m = first; m != npos; m = finder.Next(m + search.size())) {
    ++lines.settledCount;
    moveStarts(m);
    copy.CopyUpTo(m);
    copy.Replace(replace, search.size());
    shift += longer ? replace.size() - search.size() : search.size() - replace.size();
  }
  copy.Finish();
  moveStarts(npos);
}

void ApplyPending(TLineStore& lines) {
  if (!lines.pending.empty()) {
    auto pairs = std::move(lines.pending);
    lines.pending.clear();
    for (const auto& [search, replace] : pairs) ApplyPair(lines, search, replace);
  }
  ApplyRewriter(lines, nullptr);
}
