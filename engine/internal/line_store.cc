#include "line_store.h"

#include <algorithm>
#include <utility>

#include "line_scan.h"

TLineStore TLineStore::FromBuffer(TByteBuffer bytes, const TLineTuning& tuning) {
  TLineStore lines(tuning);
  lines.data = std::move(bytes);
  const char* data = lines.data.View().data();
  const size_t size = lines.data.size();
  const TLineCount count = CountLineEndsOfText(data, size, tuning.halveCountFrom);
  lines.endBytes = count.crs + count.lfs;
  lines.loneCRs = count.crs - count.crLfs;
  lines.lastOpen = size > 0 && data[size - 1] != '\r' && data[size - 1] != '\n';
  lines.count = count.crs + count.lfs - count.crLfs + (lines.lastOpen ? 1 : 0);
  lines.highBytes = count.high;
  if (count.nul) lines.kind = TTextKind::kBinary;
  return lines;
}

std::string_view TLineStore::Line(size_t i) {
  if (!indexed) BuildIndex();
  return {data.View().data() + starts[i], starts[i + 1] - starts[i] - ends[i]};
}

void TLineStore::PushBack(std::string_view line) {
  // Behind a last line without an end, or with a line end inside, the
  // bytes alone no longer tell where the lines are: the index does.
  if (lastOpen || HasLineEnd(line)) {
    if (!indexed) BuildIndex();
    plain = false;
  }
  data.Append(line);
  data.Append("\r\n");
  asMade = false;
  charset.reset();
  if (!highBytes) highBytes = std::any_of(line.begin(), line.end(), [](char c) { return c & 0x80; });
  if (indexed) {
    starts.push_back(data.size());
    ends.push_back(2);
  }
  endBytes += 2;
  ++count;
  lastOpen = false;
}

void TLineStore::BuildIndex() {
  // Only plain text comes here: every CR and LF ends a line.
  const char* bytes = data.View().data();
  const size_t size = data.size();
  starts.clear();
  ends.clear();
  starts.reserve(count + 1);
  ends.reserve(count);
  starts.push_back(0);
  ForEachLineEndByte(bytes, 0, size, [&](size_t pos) {
    if (pos < starts.back()) return true;  // the LF of a CR LF already taken
    const unsigned char length = static_cast<unsigned char>(LineEndLength(bytes, pos, size));
    ends.push_back(length);
    starts.push_back(pos + length);
    return true;
  });
  if (lastOpen) {
    ends.push_back(0);
    starts.push_back(size);
  }
  indexed = true;
}

size_t TLineStore::LineStart(size_t line) {
  if (indexed) return starts[line];
  if (line == 0) return 0;
  // From the nearest known start at or before the line.
  size_t from = 0;
  size_t start = 0;
  for (const auto& [known, offset] :
       {std::pair(cursorLine_, cursorOffset_), std::pair(earlierLine_, earlierOffset_)}) {
    if (known <= line && known > from) {
      from = known;
      start = offset;
    }
  }
  if (from == line) return start;
  size_t end = 0;
  size_t bytes = 0;
  LinesEnd(start, line - from, end, bytes);
  Remember(line, end);
  return end;
}

void TLineStore::Remember(size_t line, size_t offset) {
  if (line == cursorLine_) return;
  earlierLine_ = cursorLine_;
  earlierOffset_ = cursorOffset_;
  cursorLine_ = line;
  cursorOffset_ = offset;
}

void TLineStore::LinesEnd(size_t start, size_t lines, size_t& end, size_t& bytes) const {
  const char* text = data.View().data();
  const size_t size = data.size();
  end = start;
  bytes = 0;
  if (lines == 0) return;
  size_t left = lines;
  ForEachLineEndByte(text, start, size, [&](size_t pos) {
    if (pos < end) return true;  // the LF of a CR LF already taken
    const size_t length = LineEndLength(text, pos, size);
    end = pos + length;
    bytes += length;
    return --left > 0;
  });
  if (left > 0) end = size;  // the open last line
}

size_t TLineStore::TextSize(size_t first, size_t lines) {
  const bool utf16 = kind == TTextKind::kUtf16Le || kind == TTextKind::kUtf16Be;
  if (utf16 && !keepEnds) {
    // The mark, then each line's units and CR LF as two units.
    size_t units = 0;
    for (size_t i = first; i < first + lines; ++i) units += TUtf16Encoder::EncodedSize(Line(i)) + 4;
    return 2 + units;
  }
  size_t begin = 0;
  size_t end = 0;
  size_t bytes = 0;
  if (indexed) {
    begin = starts[first];
    end = starts[first + lines];
    for (size_t i = first; i < first + lines; ++i) bytes += ends[i];
  } else if (first == 0 && lines == count) {
    end = data.size();
    bytes = endBytes;
  } else {
    begin = LineStart(first);
    LinesEnd(begin, lines, end, bytes);
  }
  if (utf16) return 2 + TUtf16Encoder::EncodedSize(data.View().substr(begin, end - begin));  // the mark first
  if (kind == TTextKind::kBinary || keepEnds) return end - begin;
  return end - begin - bytes + 2 * lines;
}
