#include "line_rewrite.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "line_rewriter.h"
#include "line_scan.h"

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Where the lines are in the text that a rewriter goes through: by the
// index where there is one, else by scanning for line ends (plain text).
class TLineFinder {
 public:
  TLineFinder(const TLineStore& lines, std::string_view text, bool numbered)
      : lines_(lines), data_(text.data()), size_(text.size()), numbered_(numbered) {}

  struct TLine {
    size_t begin;   // its text...
    size_t end;     // ...up to its line end...
    size_t next;    // ...and behind that
    size_t number;  // from 1, where asked for
    size_t index;   // in the index, where there is one
  };

  /// The line that holds the byte at `at`, which lies behind `from`, the
  /// start of a line.
  TLine At(size_t at, size_t from) {
    TLine line{};
    if (lines_.indexed) {
      while (lines_.starts[index_ + 1] <= at) ++index_;
      line.begin = lines_.starts[index_];
      line.next = lines_.starts[index_ + 1];
      line.end = line.next - lines_.ends[index_];
      line.index = index_;
      line.number = index_ + 1;
      return line;
    }
    // A line end found belongs to the line it ends.
    size_t begin = at;
    if (data_[begin] == '\n' && begin > from && data_[begin - 1] == '\r') --begin;
    while (begin > from && !IsLineEnd(data_[begin - 1])) --begin;
    line.begin = begin;
    line.end = NextLineEnd(data_, begin, size_);
    line.next = line.end == size_ ? size_ : line.end + LineEndLength(data_, line.end, size_);
    if (numbered_) {
      ForEachLineEndByte(data_, counted_, begin, [&](size_t pos) {
        if (pos + 1 < size_ && data_[pos] == '\r' && data_[pos + 1] == '\n') return true;  // its LF counts
        ++number_;
        return true;
      });
      counted_ = begin;
      line.number = number_ + 1;
    }
    return line;
  }

 private:
  const TLineStore& lines_;
  const char* data_;
  size_t size_;
  bool numbered_;
  size_t index_ = 0;    // the line of the last one found (indexed)
  size_t counted_ = 0;  // the line ends before here are counted...
  size_t number_ = 0;   // ...in this
};

// The new text of the lines, made a window at a time ahead of the copy
// while the pages of the old text are given back behind it, so that memory
// never holds both whole (as with the copy that plain pairs make).
class TRewrittenText {
 public:
  explicit TRewrittenText(TLineStore& lines)
      : lines_(lines), text_(lines.data.View()), window_(std::max<size_t>(1, lines.tuning.copyWindow)) {}

  bool Started() const { return started_; }
  /// Appends the old text from `from` to `to`.
  void Copy(size_t from, size_t to) {
    Start();
    while (from < to) {
      const size_t n = std::min(to - from, window_);
      Put(text_.substr(from, n));
      from += n;
      if (from - released_ >= window_) {
        lines_.data.Release(released_, from);
        released_ = from;
      }
    }
  }
  /// Appends a new line.
  void Put(std::string_view bytes) {
    Start();
    for (; prepared_ < out_.size() + bytes.size(); prepared_ += window_)
      out_.Prepare(prepared_, prepared_ + window_);
    out_.Append(bytes);
  }
  TByteBuffer Take() { return std::move(out_); }

 private:
  void Start() {
    if (std::exchange(started_, true)) return;
    out_ = TByteBuffer(text_.size() + text_.size() / 16 + 4096, false);
    out_.Resize(0);
  }

  TLineStore& lines_;
  std::string_view text_;
  size_t window_;
  TByteBuffer out_;
  bool started_ = false;
  size_t prepared_ = 0;  // the new text's pages are ready up to here...
  size_t released_ = 0;  // ...and the old one's given back up to here
};

// Plain text without lone CRs keeps its lines whatever replaces what
// inside them, unless a line end comes in: where the rewriter can, it goes
// as one text. False where it cannot.
bool RewriteWhole(TLineStore& lines, TLineRewriter& rewriter, std::string_view text, size_t& made) {
  bool whole = false;
  TByteBuffer rewritten;
  if (!lines.plain || lines.loneCRs > 0 || !rewriter.RewriteText(text, rewritten, whole, made)) return false;
  lines.settledCount += made;
  if (!whole || rewritten.View() == text) return true;
  lines.data = std::move(rewritten);
  lines.asMade = false;
  lines.ForgetStarts();
  if (lines.indexed) {  // built from the old bytes; the scan finds the lines again
    lines.indexed = false;
    lines.starts.clear();
    lines.ends.clear();
  }
  return true;
}

// Moves the line starts behind each line that changed its length.
void MoveStarts(TLineStore& lines, const std::vector<std::pair<size_t, std::ptrdiff_t>>& moves) {
  std::ptrdiff_t shift = 0;
  size_t m = 0;
  for (size_t i = 0; i < lines.starts.size(); ++i) {
    while (m < moves.size() && moves[m].first < i) shift += moves[m++].second;
    lines.starts[i] = static_cast<size_t>(static_cast<std::ptrdiff_t>(lines.starts[i]) + shift);
  }
}

}  // namespace

size_t ApplyRewriter(TLineStore& lines, const TLineChange* changed) {
  if (!lines.rewriter) return 0;
  const std::shared_ptr<TLineRewriter> rewriter = std::move(lines.rewriter);
  lines.rewriter.reset();
  const std::string_view text = lines.data.View();
  rewriter->Begin(text);
  size_t whole = 0;
  if (!changed && RewriteWhole(lines, *rewriter, text, whole)) return whole;
  // A line end brought in is not one, and a line emptied between a lone CR
  // and an LF would join them: either needs the index from then on.
  if ((rewriter->BringsLineEnds() || lines.loneCRs > 0) && !lines.indexed) lines.BuildIndex();
  lines.ForgetStarts();

  TLineFinder finder(lines, text, changed != nullptr);
  TRewrittenText out(lines);
  size_t copied = 0;  // the text before this is in `out`
  size_t count = 0;
  // Indexed: each line that changed its length, and by how much.
  std::vector<std::pair<size_t, std::ptrdiff_t>> moves;
  std::string after;
  for (size_t from = 0, at = rewriter->NextCandidate(0); at != npos && at < text.size();
       at = from < text.size() ? rewriter->NextCandidate(from) : npos) {
    const TLineFinder::TLine line = finder.At(at, from);
    from = line.next;
    const std::string_view before = text.substr(line.begin, line.end - line.begin);
    after.clear();
    const size_t made = rewriter->Rewrite(before, after);
    count += made;
    if (made == 0 || after == before) continue;
    // The observer sees the line before its page may go.
    if (changed) (*changed)(line.number, before, text.substr(line.end, line.next - line.end), after);
    out.Copy(copied, line.begin);
    out.Put(after);
    copied = line.end;
    if (lines.plain && HasLineEnd(after)) lines.plain = false;
    if (lines.indexed)
      moves.emplace_back(line.index, static_cast<std::ptrdiff_t>(after.size() - before.size()));
  }
  lines.settledCount += count;
  lines.rewriteUnwritable = rewriter->Unwritable();
  if (!out.Started()) return count;
  out.Copy(copied, text.size());
  lines.data = out.Take();
  lines.asMade = false;
  if (lines.indexed) MoveStarts(lines, moves);
  return count;
}
