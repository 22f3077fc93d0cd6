#include "line_writer.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "block_pipeline.h"
#include "content_sinks.h"
#include "file_error.h"
#include "file_read.h"
#include "line_rewrite.h"
#include "line_scan.h"
#include "pair_apply.h"
#include "substring_search.h"

namespace {

constexpr size_t npos = std::string_view::npos;

// Copies `length` bytes of `text` and CR LF.
inline bool EmitLine(TChunkFiller& out, const char* text, size_t length) {
  if (!out.Fits(length + 2)) return out.Append(text, length) && out.Append("\r\n", 2);
  char* at = out.Position();
  if (length > 0) std::memcpy(at, text, length);
  at[length] = '\r';
  at[length + 1] = '\n';
  out.Advance(length + 2);
  return true;
}

// Lines that end in CR LF already go out as they stand, a run at a time;
// the others are copied with CR LF. Needs the index and no pending pairs.
bool WriteIndexed(const TLineStore& lines, TChunkFiller& out, size_t first, size_t count) {
  const char* data = lines.data.View().data();
  const size_t begin = lines.starts[first];
  const size_t end = lines.starts[first + count];
  size_t run = begin;  // start of the bytes not yet emitted
  for (size_t i = first; i < first + count; ++i) {
    if (lines.ends[i] == 2) continue;
    const size_t contentEnd = lines.starts[i + 1] - lines.ends[i];
    if (!out.Append(data + run, contentEnd - run) || !out.Append("\r\n", 2)) return false;
    run = lines.starts[i + 1];
  }
  return run >= end || out.Append(data + run, end - run);
}

// The pending pairs applied to one line of plain text at a time. A search
// text without line ends matches in the text as read only inside lines, so
// its next match is searched in the whole rest of the text and kept until
// the copy reaches it; a line that an earlier pair has changed is searched
// by itself, in one of two buffers with room behind its text for the
// padded search.
class TLinePairs {
 public:
  explicit TLinePairs(const TLineStore& lines) : data_(lines.data.View().data()), size_(lines.data.size()) {
    pairs_.reserve(lines.pending.size());
    for (const auto& [search, replace] : lines.pending) {
      pairs_.push_back({TSubstringSearcher(search), search, replace, HasLineEnd(search)});
      padding_ = std::max(padding_, pairs_.back().searcher.Padding());
    }
  }

  bool Empty() const { return pairs_.empty(); }
  /// Whether there is one pair, without a line end in its search text.
  bool OnePlainPair() const { return pairs_.size() == 1 && !pairs_[0].breaks; }
  /// Whether the pairs before the last keep the line ends as they are: no
  /// line end in what they bring in, and no line emptied between a lone CR
  /// and an LF.
  bool KeepLineEnds(size_t loneCRs) const {
    for (size_t i = 0; i + 1 < pairs_.size(); ++i) {
      if (HasLineEnd(pairs_[i].replace) || (pairs_[i].replace.empty() && loneCRs > 0)) return false;
    }
    return true;
  }
  /// The text from the first match of the one pair on, as one copy with
  /// its matches replaced; adds them to `replaced`.
  bool WriteOnePair(TChunkFiller& out, size_t pos, size_t& replaced) {
    TPair& p = pairs_[0];
    for (size_t m = Next(p, pos); m != npos; m = Next(p, pos), ++replaced) {
      if (!out.Append(data_ + pos, m - pos) || !out.Append(p.replace)) return false;
      pos = m + p.search.size();
    }
    return out.Append(data_ + pos, size_ - pos);
  }
  /// The line from `pos` to `e` with the pairs applied, adding their
  /// replacements to `replaced`; the text as read where none matched.
  std::string_view Apply(size_t pos, size_t e, size_t& replaced) {
    const char* text = data_ + pos;
    size_t length = e - pos;
    int in = -1;  // the buffer that holds the line, once a pair changed it
    for (TPair& p : pairs_) {
      std::vector<char>& to = buffers_[in == 0 ? 1 : 0];
      const size_t written =
          in < 0 ? ApplyAsRead(p, pos, e, to, replaced) : ApplyInBuffer(p, text, length, to, replaced);
      if (written == npos) continue;
      in = in == 0 ? 1 : 0;
      text = buffers_[in].data();
      length = written;
    }
    return {text, length};
  }

 private:
  struct TPair {
    TSubstringSearcher searcher;
    std::string_view search;
    std::string_view replace;
    bool breaks;      // the search text holds a line end
    size_t next = 0;  // the next match in the text as read, once known
    bool known = false;
  };

  // The next match of pair `p` in the text as read, at or after `from`.
  size_t Next(TPair& p, size_t from) {
    if (!p.known || p.next < from) {
      p.next = p.searcher.Find(data_, from, size_);
      p.known = true;
    }
    return p.next;
  }
  // Appends `n` bytes to `to`, which holds `written`, with room behind.
  void Put(std::vector<char>& to, size_t& written, const char* bytes, size_t n) const {
    if (to.size() < written + n + padding_) to.resize(2 * (written + n + padding_));
    std::memcpy(to.data() + written, bytes, n);
    written += n;
  }
  // The line [pos, e) of the text as read through `p` into `to`: the bytes
  // written, or npos where it does not match.
  size_t ApplyAsRead(TPair& p, size_t pos, size_t e, std::vector<char>& to, size_t& replaced) {
    if (p.breaks || Next(p, pos) >= e) return npos;
    const char* text = data_ + pos;
    size_t written = 0;
    size_t from = 0;  // in the line
    for (size_t m = Next(p, pos); m < e; m = Next(p, pos + from), ++replaced) {
      Put(to, written, text + from, m - pos - from);
      Put(to, written, p.replace.data(), p.replace.size());
      from = m - pos + p.search.size();
    }
    Put(to, written, text + from, e - pos - from);
    return written;
  }
  // The same for a line that an earlier pair changed.
  size_t ApplyInBuffer(TPair& p, const char* text, size_t length, std::vector<char>& to, size_t& replaced) {
    size_t m = p.searcher.FindPadded(text, 0, length);
    if (m == npos) return npos;
    size_t written = 0;
    size_t from = 0;
    for (; m != npos; m = p.searcher.FindPadded(text, from, length), ++replaced) {
      Put(to, written, text + from, m - from);
      Put(to, written, p.replace.data(), p.replace.size());
      from = m + p.search.size();
    }
    Put(to, written, text + from, length - from);
    return written;
  }

  const char* data_;
  size_t size_;
  std::vector<TPair> pairs_;
  std::vector<char> buffers_[2];
  size_t padding_ = 16;
};

// The lines found by their line ends, with the pending pairs applied on
// the way. `countOnly`: the replacements are counted as a write makes
// them, and as little as may be is written.
class TScannedWrite {
 public:
  TScannedWrite(TLineStore& lines, TChunkFiller& out, const TLineChange* changed, bool countOnly)
      : lines_(lines), out_(out), changed_(changed), countOnly_(countOnly), pairs_(lines) {}

  bool Write(size_t first, size_t count) {
    size_t pos = lines_.LineStart(first);
    whole_ = first == 0 && count == lines_.count;
    // CR LF throughout, the whole text, at most one pair: the image is the
    // text itself with the matches replaced.
    const bool crLfOnly = lines_.endBytes == 2 * lines_.count && !lines_.lastOpen;
    if (!changed_ && crLfOnly && whole_ && (pairs_.Empty() || pairs_.OnePlainPair())) {
      if (pairs_.Empty()) return Done(out_.Put(lines_.data.View()));
      return Done(pairs_.WriteOnePair(out_, pos, replaced_));
    }
    // The whole text: a block of whole lines at a time goes through every
    // pair but the last, each pair searching the block as one text, and
    // then out with the last one.
    if (whole_ && !changed_ && pairs_.KeepLineEnds(lines_.loneCRs)) {
      return WriteInBlocks(lines_, out_, replaced_, !countOnly_) && Done(true);
    }
    return Done(WriteLines(pos, first, count));
  }

 private:
  // The replacements of a whole write are those of the pending pairs.
  bool Done(bool ok) {
    if (ok && whole_) {
      lines_.writtenCount = replaced_;
      lines_.writtenKnown = true;
    }
    return ok;
  }
  bool WriteLines(size_t pos, size_t first, size_t count) {
    if (!pairs_.Empty())
      return ForLines(pos, first, count,
                      [this](size_t n, size_t from, size_t e) { return Line(n, from, e); });
    // Without pairs every line goes out as it is, in the loop itself.
    const char* data = lines_.data.View().data();
    return ForLines(pos, first, count,
                    [&](size_t, size_t from, size_t e) { return EmitLine(out_, data + from, e - from); });
  }
  // Calls `line(number, from, e)` for each of the `count` lines from line
  // `first` on, which starts at `pos`, until it returns false.
  template <typename Line>
  bool ForLines(size_t pos, size_t first, size_t count, Line line) {
    const char* data = lines_.data.View().data();
    const size_t size = lines_.data.size();
    size_t number = first;  // of the line in hand, from 1 once counted
    size_t left = count;
    bool ok = true;
    ForEachLineEndByte(data, pos, size, [&](size_t e) {
      if (e < pos) return true;  // the LF of a CR LF already taken
      if (!line(++number, pos, e)) {
        ok = false;
        return false;
      }
      pos =
          e + ((data[e] == '\r' && e + 1 < size && data[e + 1] == '\n') ? 2 : 1);  // as in the block pipeline
      return --left > 0;
    });
    if (!ok) return false;
    if (left > 0 && lines_.lastOpen) {  // the last line, which had no line end
      if (!line(++number, pos, size)) return false;
      pos = size;
      --left;
    }
    lines_.Remember(first + count - left, pos);
    return true;
  }
  // Line `number`, from `pos` to `e`, with the pairs applied, and CR LF.
  bool Line(size_t number, size_t pos, size_t e) {
    const char* data = lines_.data.View().data();
    if (pairs_.Empty()) return EmitLine(out_, data + pos, e - pos);
    const std::string_view after = pairs_.Apply(pos, e, replaced_);
    const std::string_view before(data + pos, e - pos);
    if (changed_ && after.data() != before.data() && before != after) {
      const size_t size = lines_.data.size();
      const size_t end = e == size ? 0 : LineEndLength(data, e, size);
      (*changed_)(number, before, std::string_view(data + e, end), after);
    }
    return EmitLine(out_, after.data(), after.size());
  }

  TLineStore& lines_;
  TChunkFiller& out_;
  const TLineChange* changed_;
  bool countOnly_;
  TLinePairs pairs_;
  bool whole_ = false;
  size_t replaced_ = 0;
};

bool WriteEightBit(TLineStore& lines, TContentSink& sink, size_t first, size_t count) {
  if (count == 0) return true;
  TChunkFiller out(sink);
  bool written;
  if (lines.plain) {
    written = TScannedWrite(lines, out, nullptr, false).Write(first, count);
  } else {
    ApplyPending(lines);
    written = WriteIndexed(lines, out, first, count);
  }
  return written && out.Flush();
}

// Binary lines, and lines that keep their ends, go out as they stand, their
// own line ends included.
bool WriteBinary(TLineStore& lines, TContentSink& sink, size_t first, size_t count) {
  ApplyPending(lines);
  size_t end = 0;
  size_t endBytes = 0;
  const size_t begin = lines.LineStart(first);
  if (lines.indexed) {
    end = lines.starts[first + count];
  } else {
    lines.LinesEnd(begin, count, end, endBytes);
  }
  if (end == begin) return true;
  const char* bytes = lines.data.View().data() + begin;
  // A large text goes through the sink's chunks (written past the page
  // cache where the sink can); a small one as it lies.
  constexpr size_t kInChunksFrom = size_t{4} << 20;
  if (end - begin < kInChunksFrom) return sink.Put(std::string_view(bytes, end - begin));
  TChunkFiller out(sink);
  return out.Append(bytes, end - begin) && out.Flush();
}

}  // namespace

bool WriteLineImage(TLineStore& lines, TContentSink& sink, size_t first, size_t count) {
  if (lines.rewriter) ApplyPending(lines);
  bool written;
  if (lines.kind == TTextKind::kUtf16Le || lines.kind == TTextKind::kUtf16Be) {
    TUtf16Sink encoding(sink, lines.kind);
    written = (lines.keepEnds ? WriteBinary(lines, encoding, first, count)
                              : WriteEightBit(lines, encoding, first, count)) &&
              encoding.Finish();
  } else if (lines.kind == TTextKind::kBinary || lines.keepEnds) {
    written = WriteBinary(lines, sink, first, count);
  } else {
    written = WriteEightBit(lines, sink, first, count);
  }
  if (lines.data.Faulted()) throw TFileError(ChangedError(lines.source));
  return written;
}

namespace {

// Whether the file image of the lines is the very bytes of the file they
// were read from, while it is still the version read: pairs that change
// nothing in the end (a text replaced by itself, a pair undone by the next)
// leave it so. Compared as made, up to the first byte that differs.
bool GivesItsFile(TLineStore& lines) {
  if (lines.source.empty() || !lines.stamp.Known()) return false;
  if (lines.kind == TTextKind::k8Bit && lines.plain && !lines.keepEnds) {
    // Written as scanned, the lines leave the bytes read where they lie.
    TCompareSink same(lines.data.View());
    lines.givesFile = WriteLineImage(lines, same, 0, lines.count) && same.Same();
    return lines.givesFile;
  }
  TDisk& disk = DiskOr(lines.disk);
  TUniqueFd file(disk.Open(AT_FDCWD, lines.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file || StampOf(file.get()) != lines.stamp) return false;
  TCompareSink same(file.get());
  lines.givesFile = WriteLineImage(lines, same, 0, lines.count) && same.Same();
  return lines.givesFile;
}

}  // namespace

bool ChangesBytes(TLineStore& lines) {
  if (lines.rewriter) ApplyPending(lines);
  if (lines.givesFile) return false;
  if (!lines.asMade) return true;
  const bool crLfOnly = lines.endBytes == 2 * lines.count && !lines.lastOpen;
  if (lines.kind != TTextKind::kBinary && !lines.keepEnds && !crLfOnly) return true;
  // While no pair matched the text is as made: a search text with a line
  // end cannot match in it, any other is looked for in the whole of it.
  const char* data = lines.data.View().data();
  for (const auto& [search, replace] : lines.pending) {
    if (lines.plain && HasLineEnd(search)) continue;
    if (TSubstringSearcher(search).Find(data, 0, lines.data.size()) == npos) continue;
    // One pair that changes what it finds changes the bytes where it first
    // does; a pair that keeps them, or a later pair, may give them back.
    const bool one = lines.pending.size() == 1 && search != replace;
    return one || !GivesItsFile(lines);
  }
  return false;
}

size_t CountReplacements(TLineStore& lines) {
  if (lines.rewriter) ApplyPending(lines);
  if (!lines.pending.empty() && !lines.writtenKnown) {
    if (lines.plain && lines.kind != TTextKind::kBinary) {
      // The write's own code, without making the lines.
      TNullSink sink;
      TChunkFiller out(sink);
      TScannedWrite(lines, out, nullptr, true).Write(0, lines.count);
    } else {
      ApplyPending(lines);
    }
  }
  return lines.settledCount + (lines.pending.empty() ? 0 : lines.writtenCount);
}

size_t ForEachLineChange(TLineStore& lines, const TLineChange& changed) {
  if (lines.rewriter) {
    std::shared_ptr<TLineRewriter> rewriter = std::move(lines.rewriter);
    lines.rewriter.reset();
    ApplyPending(lines);  // the pairs given before it
    lines.rewriter = std::move(rewriter);
    return ApplyRewriter(lines, &changed);
  }
  if (!lines.plain || lines.kind == TTextKind::kBinary) ApplyPending(lines);
  TNullSink sink;
  TChunkFiller out(sink);
  const size_t before = lines.settledCount;
  TScannedWrite(lines, out, &changed, false).Write(0, lines.count);
  return lines.pending.empty() ? lines.settledCount - before : lines.writtenCount;
}
