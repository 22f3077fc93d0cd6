#include "text_lines.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "file_io.h"
#include "substring_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Finds the occurrences of a search text in the line buffer, in order. A
// search text without CR and LF cannot match across the line end behind
// each line, so it is searched in the whole buffer at once; any other is
// searched line by line.
class TMatchFinder {
 public:
  TMatchFinder(std::string_view data, const std::vector<size_t>& starts,
               const std::vector<unsigned char>& ends, std::string_view search)
      : data_(data),
        starts_(starts),
        ends_(ends),
        searcher_(search),
        perLine_(search.find_first_of("\r\n") != std::string_view::npos) {}

  /// The first occurrence at or after `from`, or npos. `from` never goes
  /// back, and in line mode the bounds of a line are read on entering it,
  /// so the caller may move the starts of lines already passed.
  size_t Next(size_t from) {
    if (!perLine_) return Find(from, data_.size());
    for (;;) {
      if (!inLine_) {
        if (line_ >= ends_.size()) return std::string_view::npos;
        lineBegin_ = starts_[line_];
        lineEnd_ = starts_[line_ + 1] - ends_[line_];
        inLine_ = true;
      }
      size_t hit = Find(from > lineBegin_ ? from : lineBegin_, lineEnd_);
      if (hit != std::string_view::npos) return hit;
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

// Calls `found(pos)` for every CR and LF in `data`, in order.
template <typename Found>
void ForEachLineEndByte(const char* data, size_t size, Found found) {
  size_t pos = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; pos + 16 <= size; pos += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
    while (mask != 0) {
      found(pos + static_cast<size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; pos < size; ++pos) {
    if (data[pos] == '\r' || data[pos] == '\n') found(pos);
  }
}

}  // namespace

TLines::TLines(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) push_back(line);
}

void TLines::push_back(std::string_view line) {
  data_.Append(line);
  data_.Append("\r\n");
  starts_.push_back(data_.size());
  ends_.push_back(2);
  endBytes_ += 2;
}

void TLines::clear() {
  data_ = TByteBuffer();
  starts_.assign(1, 0);
  ends_.clear();
  endBytes_ = 0;
}

bool TLines::operator==(const TLines& other) const {
  if (size() != other.size()) return false;
  for (size_t i = 0; i < size(); ++i) {
    if ((*this)[i] != other[i]) return false;
  }
  return true;
}

TLines TLines::FromText(std::string_view bytes) {
  TByteBuffer buffer(bytes.size());
  if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return FromBuffer(std::move(buffer));
}

TLines TLines::FromBuffer(TByteBuffer bytes) {
  TLines lines;
  lines.data_ = std::move(bytes);
  const char* data = lines.data_.data();
  const size_t size = lines.data_.size();
  std::vector<size_t>& starts = lines.starts_;
  std::vector<unsigned char>& ends = lines.ends_;
  // A guess at the line count (lines of some 40 bytes) saves most of the
  // copying while the index grows.
  starts.reserve(size / 40 + 2);
  ends.reserve(size / 40 + 1);
  ForEachLineEndByte(data, size, [&](size_t pos) {
    if (pos < starts.back()) return;  // the LF of a CR LF already taken
    const unsigned char length = (data[pos] == '\r' && pos + 1 < size && data[pos + 1] == '\n') ? 2 : 1;
    ends.push_back(length);
    starts.push_back(pos + length);
    lines.endBytes_ += length;
  });
  if (starts.back() < size) {  // a last line without a line end
    ends.push_back(0);
    starts.push_back(size);
  }
  return lines;
}

void TLines::ReplaceAll(std::string_view search, std::string_view replace) {
  constexpr size_t npos = std::string_view::npos;
  if (search.empty()) return;
  TMatchFinder finder(data_.View(), starts_, ends_, search);
  const size_t first = finder.Next(0);
  if (first == npos) return;  // the common case: nothing to copy

  // A replacement no longer than its search text is done in place, writing
  // behind the reading position.
  const size_t size = data_.size();
  const bool longer = replace.size() > search.size();
  TByteBuffer grown;
  if (longer) {
    // Counting first gives the final size. While the matches are not too
    // many, their places are kept and the text grows where it lies; else a
    // new buffer of the final size takes the text.
    TMatchFinder counter(data_.View(), starts_, ends_, search);
    std::vector<size_t> matches;
    const size_t keepAtMost = size / 32 + 16;
    size_t count = 0;
    for (size_t m = first; m != npos; m = counter.Next(m + search.size()), ++count) {
      if (count < keepAtMost) matches.push_back(m);
    }
    if (count <= keepAtMost) return ExpandInPlace(matches, search, replace);
    grown.Resize(size + count * (replace.size() - search.size()));
  }
  char* dest = longer ? grown.data() : data_.data();
  const char* source = data_.data();

  size_t read = 0;
  size_t write = 0;
  size_t line = 0;
  size_t shift = 0;  // how far the text after the last match has moved
  for (size_t m = first; m != npos; m = finder.Next(read)) {
    // A line that starts before this match moves by the matches before it.
    while (starts_[line] <= m) {
      starts_[line] = longer ? starts_[line] + shift : starts_[line] - shift;
      ++line;
    }
    if (dest + write != source + read) std::memmove(dest + write, source + read, m - read);
    write += m - read;
    std::memcpy(dest + write, replace.data(), replace.size());
    write += replace.size();
    read = m + search.size();
    shift += longer ? replace.size() - search.size() : search.size() - replace.size();
  }
  if (dest + write != source + read) std::memmove(dest + write, source + read, size - read);
  write += size - read;
  for (; line < starts_.size(); ++line) {
    starts_[line] = longer ? starts_[line] + shift : starts_[line] - shift;
  }
  if (longer) {
    data_ = std::move(grown);
  } else {
    data_.Resize(write);
  }
}

void TLines::ExpandInPlace(const std::vector<size_t>& matches, std::string_view search,
                           std::string_view replace) {
  const size_t grow = replace.size() - search.size();
  const size_t oldSize = data_.size();
  data_.Resize(oldSize + matches.size() * grow);
  char* data = data_.data();
  // From the last match back: the text behind match k moves by (k + 1)
  // times the growth, the replacement goes where match k now starts.
  size_t end = oldSize;
  for (size_t k = matches.size(); k-- > 0;) {
    const size_t tail = matches[k] + search.size();
    std::memmove(data + tail + (k + 1) * grow, data + tail, end - tail);
    std::memcpy(data + matches[k] + k * grow, replace.data(), replace.size());
    end = matches[k];
  }
  size_t before = 0;  // matches before the line start in hand
  for (size_t& start : starts_) {
    while (before < matches.size() && matches[before] < start) ++before;
    start += before * grow;
  }
}

bool TLines::WriteText(const std::function<bool(std::string_view)>& put) const {
  return WriteText(put, 0, size());
}

size_t TLines::TextSize(size_t first, size_t count) const {
  size_t endBytes = 0;
  for (size_t i = first; i < first + count; ++i) endBytes += ends_[i];
  return starts_[first + count] - starts_[first] - endBytes + 2 * count;
}

bool TLines::WriteText(const std::function<bool(std::string_view)>& put, size_t first, size_t count) const {
  const char* data = data_.data();
  const size_t begin = starts_[first];
  const size_t end = starts_[first + count];
  if (first == 0 && count == size() && endBytes_ == 2 * size()) {  // CR LF throughout
    return end == begin || put(std::string_view(data + begin, end - begin));
  }

  // Lines that end in CR LF already go out as they stand, a run at a time;
  // the others are copied with CR LF into a chunk that is written when full.
  constexpr size_t kChunk = size_t{1} << 20;
  std::string chunk;
  chunk.reserve(std::min(kChunk, end - begin + 2 * count));
  auto emit = [&](const char* bytes, size_t length) {
    if (chunk.size() + length > kChunk) {
      if (!chunk.empty() && !put(chunk)) return false;
      chunk.clear();
      if (length >= kChunk / 2) return put(std::string_view(bytes, length));
    }
    chunk.append(bytes, length);
    return true;
  };
  size_t run = begin;  // start of the bytes not yet emitted
  for (size_t i = first; i < first + count; ++i) {
    if (ends_[i] == 2) continue;
    const size_t contentEnd = starts_[i + 1] - ends_[i];
    if (!emit(data + run, contentEnd - run) || !emit("\r\n", 2)) return false;
    run = starts_[i + 1];
  }
  if (run < end && !emit(data + run, end - run)) return false;
  return chunk.empty() || put(chunk);
}

std::string TLines::Text() const {
  std::string text;
  text.reserve(TextSize());
  WriteText([&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}

TLines ReadLines(const std::string& path) {
  TByteBuffer bytes;
  if (!ReadWholeFile(path, bytes)) {
    throw TFileError("Datei " + path + " kann nicht geöffnet werden");
  }
  return TLines::FromBuffer(std::move(bytes));
}

void WriteLines(const std::string& path, const TLines& lines) {
  WriteLineRange(path, lines, 0, lines.size());
}

void WriteLineRange(const std::string& path, const TLines& lines, size_t first, size_t count) {
  auto source = [&](const TContentSink& sink) { return lines.WriteText(sink, first, count); };
  if (!ReplaceFileContent(path, lines.TextSize(first, count), source)) {
    throw TFileError("Datei " + path + " kann nicht erstellt werden");
  }
}

void WriteLineRangeUnsynced(const std::string& path, const TLines& lines, size_t first, size_t count) {
  auto source = [&](const TContentSink& sink) { return lines.WriteText(sink, first, count); };
  switch (CreateNewFile(path, source)) {
    case TCreateResult::kCreated:
      return;
    case TCreateResult::kExists:
      return WriteLineRange(path, lines, first, count);
    case TCreateResult::kFailed:
      throw TFileError("Datei " + path + " kann nicht erstellt werden");
  }
}

void SyncWrites(const std::string& directory, const std::string& path) {
  if (!SyncFileSystem(directory)) throw TFileError("Datei " + path + " kann nicht erstellt werden");
}
