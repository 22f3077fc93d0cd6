#include "text_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "file_io.h"
#include "side_worker.h"
#include "substring_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t npos = std::string_view::npos;

bool HasLineEnd(std::string_view text) { return text.find_first_of("\r\n") != npos; }

// Finds the occurrences of a search text in the line buffer, in order. A
// search text without CR and LF cannot match across the line end behind
// each line, so it is searched in the whole buffer at once; any other is
// searched line by line, which needs the index.
class TMatchFinder {
 public:
  TMatchFinder(std::string_view data, const std::vector<size_t>& starts,
               const std::vector<unsigned char>& ends, std::string_view search)
      : data_(data), starts_(starts), ends_(ends), searcher_(search), perLine_(HasLineEnd(search)) {}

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

#if defined(__SSE2__)
// The 32-byte loop of ForEachLineEndByte: where it stopped, with `stopped`
// set when `found` asked to stop.
template <typename Found>
__attribute__((target("avx2"))) size_t LineEndsAvx2(const char* data, size_t pos, size_t size, Found& found,
                                                    bool& stopped) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  for (; pos + 32 <= size; pos += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos));
    unsigned mask = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(block, cr), _mm256_cmpeq_epi8(block, lf))));
    while (mask != 0) {
      if (!found(pos + static_cast<size_t>(__builtin_ctz(mask)))) {
        stopped = true;
        return pos;
      }
      mask &= mask - 1;
    }
  }
  return pos;
}
#endif

// Calls `found(pos)` for every CR and LF in `data`[from, size), in order,
// until it returns false.
template <typename Found>
void ForEachLineEndByte(const char* data, size_t from, size_t size, Found found) {
  size_t pos = from;
#if defined(__SSE2__)
  if (HasAvx2()) {
    bool stopped = false;
    pos = LineEndsAvx2(data, pos, size, found, stopped);
    if (stopped) return;
  }
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; pos + 16 <= size; pos += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
    while (mask != 0) {
      if (!found(pos + static_cast<size_t>(__builtin_ctz(mask)))) return;
      mask &= mask - 1;
    }
  }
#endif
  for (; pos < size; ++pos) {
    if ((data[pos] == '\r' || data[pos] == '\n') && !found(pos)) return;
  }
}

// What one pass over file bytes finds: its line ends and NUL bytes.
struct TLineCount {
  size_t crs = 0;
  size_t lfs = 0;
  size_t crLfs = 0;  // CRs directly followed by an LF
  bool nul = false;
};

#if defined(__SSE2__)
// The sum of the 32 bytes.
__attribute__((target("avx2"))) size_t ByteSum(__m256i bytes) {
  const __m256i sums = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
  return static_cast<size_t>(_mm256_extract_epi64(sums, 0)) +
         static_cast<size_t>(_mm256_extract_epi64(sums, 1)) +
         static_cast<size_t>(_mm256_extract_epi64(sums, 2)) +
         static_cast<size_t>(_mm256_extract_epi64(sums, 3));
}

// The 32-byte loop of CountLineEnds, from `pos` (at least 1) on; where it
// stopped.
__attribute__((target("avx2"))) size_t CountAvx2(const char* data, size_t pos, size_t size,
                                                 TLineCount& count) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  __m256i nuls = zero;
  while (pos + 32 <= size) {
    __m256i crs = zero, lfs = zero, pairs = zero;
    for (int round = 0; round < 255 && pos + 32 <= size; ++round, pos += 32) {
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos));
      const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + pos - 1));
      const __m256i isLf = _mm256_cmpeq_epi8(block, lf);
      crs = _mm256_sub_epi8(crs, _mm256_cmpeq_epi8(block, cr));
      lfs = _mm256_sub_epi8(lfs, isLf);
      pairs = _mm256_sub_epi8(pairs, _mm256_and_si256(isLf, _mm256_cmpeq_epi8(before, cr)));
      nuls = _mm256_or_si256(nuls, _mm256_cmpeq_epi8(block, zero));
    }
    count.crs += ByteSum(crs);
    count.lfs += ByteSum(lfs);
    count.crLfs += ByteSum(pairs);
  }
  count.nul = count.nul || _mm256_movemask_epi8(nuls) != 0;
  return pos;
}
#endif

TLineCount CountLineEnds(const char* data, size_t size) {
  TLineCount count;
  size_t pos = 0;
  bool afterCr = false;
#if defined(__SSE2__)
  // Each byte of the counters adds one per hit (a hit compares as -1);
  // before a byte can overflow, the bytes are summed into the totals.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  __m128i nuls = zero;
  auto total = [&](__m128i counter) {
    const __m128i sums = _mm_sad_epu8(counter, zero);
    return static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  };
  if (size >= 17) {
    // The first byte has no byte before it to be a CR.
    count.crs += data[0] == '\r';
    count.lfs += data[0] == '\n';
    count.nul = data[0] == '\0';
    pos = 1;
    if (HasAvx2()) pos = CountAvx2(data, pos, size, count);
    while (pos + 16 <= size) {
      __m128i crs = zero, lfs = zero, pairs = zero;
      for (int round = 0; round < 255 && pos + 16 <= size; ++round, pos += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos - 1));
        const __m128i isLf = _mm_cmpeq_epi8(block, lf);
        crs = _mm_sub_epi8(crs, _mm_cmpeq_epi8(block, cr));
        lfs = _mm_sub_epi8(lfs, isLf);
        pairs = _mm_sub_epi8(pairs, _mm_and_si128(isLf, _mm_cmpeq_epi8(before, cr)));
        nuls = _mm_or_si128(nuls, _mm_cmpeq_epi8(block, zero));
      }
      count.crs += total(crs);
      count.lfs += total(lfs);
      count.crLfs += total(pairs);
    }
    count.nul = count.nul || _mm_movemask_epi8(nuls) != 0;
    afterCr = data[pos - 1] == '\r';
  }
#endif
  for (; pos < size; ++pos) {
    const char c = data[pos];
    count.crs += c == '\r';
    count.lfs += c == '\n';
    count.crLfs += c == '\n' && afterCr;
    count.nul = count.nul || c == '\0';
    afterCr = c == '\r';
  }
  return count;
}

std::string CreationError(const std::string& path) { return "Datei " + path + " kann nicht erstellt werden"; }
std::string OpenError(const std::string& path) { return "Datei " + path + " kann nicht geöffnet werden"; }
std::string ChangedError(const std::string& path) {
  return "Datei " + path + " wurde während der Bearbeitung geändert";
}

void Check(TWriteResult result, const std::string& path) {
  if (result == TWriteResult::kChanged) throw TFileError(ChangedError(path));
  if (result == TWriteResult::kFailed) throw TFileError(CreationError(path));
}

// Reads or maps the whole file, with a shared lock held meanwhile.
TByteBuffer ReadFileBuffer(const std::string& path, TFileStamp* stamp) {
  TByteBuffer bytes;
  try {
    TUniqueFd fd = OpenForReading(path);
    if (!fd || !ReadOpenFile(fd.get(), bytes, stamp, true)) throw TFileError(OpenError(path));
  } catch (const std::bad_alloc&) {
    throw TFileError(OutOfMemoryText(path));
  }
  return bytes;
}

// Turns the 8-bit file image into UTF-16 on its way to another sink.
class TUtf16Sink : public TContentSink {
 public:
  TUtf16Sink(TContentSink& out, TTextKind kind) : out_(out), encoder_(kind) {
    encoded_.append(encoder_.Mark());
  }
  bool Put(std::string_view piece) override {
    encoder_.Encode(piece, encoded_);
    const bool ok = out_.Append(encoded_);
    encoded_.clear();
    return ok;
  }
  char* Chunk() override {
    if (!chunk_) chunk_.reset(new char[kChunkSize]);
    return chunk_.get();
  }
  bool Commit(size_t used) override { return Put(std::string_view(chunk_.get(), used)); }
  bool Finish() {
    encoder_.Finish(encoded_);
    return out_.Append(encoded_) && out_.Flush();
  }

 private:
  TChunkFiller out_;
  TUtf16Encoder encoder_;
  std::string encoded_;
  std::unique_ptr<char[]> chunk_;
};

// Collects a file image in memory.
class TStringSink : public TContentSink {
 public:
  bool Put(std::string_view piece) override {
    text.append(piece);
    return true;
  }
  char* Chunk() override {
    if (!chunk_) chunk_.reset(new char[kChunkSize]);
    return chunk_.get();
  }
  bool Commit(size_t used) override { return Put(std::string_view(chunk_.get(), used)); }

  std::string text;

 private:
  std::unique_ptr<char[]> chunk_;
};

}  // namespace

TLines::TBuffer::TBuffer() : bytes_(std::make_unique<TByteBuffer>()) {}
TLines::TBuffer::TBuffer(const TBuffer& other)
    : bytes_(other.bytes_ ? std::make_unique<TByteBuffer>(*other.bytes_) : nullptr) {}
TLines::TBuffer::TBuffer(TBuffer&& other) noexcept = default;
TLines::TBuffer& TLines::TBuffer::operator=(const TBuffer& other) {
  if (this != &other) *this = TBuffer(other);
  return *this;
}
TLines::TBuffer& TLines::TBuffer::operator=(TBuffer&& other) noexcept = default;
TLines::TBuffer::~TBuffer() = default;

TLines::TLines(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) push_back(line);
}

void TLines::push_back(std::string_view line) {
  Settle();
  const bool breaks = HasLineEnd(line);
  // Behind a last line without an end, or with a line end inside, the
  // bytes alone no longer tell where the lines are: the index does.
  if (lastOpen_ || breaks) {
    if (!indexed_) BuildIndex();
    plain_ = false;
  }
  data_->Append(line);
  data_->Append("\r\n");
  if (indexed_) {
    starts_.push_back(data_->size());
    ends_.push_back(2);
  }
  endBytes_ += 2;
  ++count_;
  lastOpen_ = false;
}

void TLines::clear() { *this = TLines(); }

bool TLines::operator==(const TLines& other) const {
  if (size() != other.size()) return false;
  for (size_t i = 0; i < size(); ++i) {
    if ((*this)[i] != other[i]) return false;
  }
  return true;
}

std::string_view TLines::operator[](size_t i) const {
  Settle();
  if (!indexed_) BuildIndex();
  return {data_->View().data() + starts_[i], starts_[i + 1] - starts_[i] - ends_[i]};
}

TLines TLines::FromText(std::string_view bytes) {
  TByteBuffer buffer(bytes.size());
  if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return FromBuffer(std::move(buffer));
}

TLines TLines::FromFileBuffer(TByteBuffer bytes) {
  const TTextKind kind = Utf16Kind(bytes.View());
  if (kind == TTextKind::k8Bit) return FromBuffer(std::move(bytes));
  TLines lines = FromText(Utf16ToUtf8(bytes.View(), kind));
  lines.kind_ = kind;
  return lines;
}

namespace {

// CountLineEnds, a large text in two halves at once.
TLineCount CountLineEndsOfText(const char* data, size_t size) {
  constexpr size_t kHalvedFrom = size_t{8} << 20;
  if (size < kHalvedFrom) return CountLineEnds(data, size);
  const size_t half = size / 2;
  TLineCount second;
  std::thread side;
  try {
    side = std::thread([&] { second = CountLineEnds(data + half, size - half); });
  } catch (const std::system_error&) {
    return CountLineEnds(data, size);
  }
  TLineCount count = CountLineEnds(data, half);
  side.join();
  count.crs += second.crs;
  count.lfs += second.lfs;
  count.crLfs += second.crLfs + (data[half - 1] == '\r' && data[half] == '\n' ? 1 : 0);
  count.nul = count.nul || second.nul;
  return count;
}

}  // namespace

TLines TLines::FromBuffer(TByteBuffer bytes) {
  TLines lines;
  *lines.data_ = std::move(bytes);
  const char* data = lines.data_->View().data();
  const size_t size = lines.data_->size();
  const TLineCount count = CountLineEndsOfText(data, size);
  lines.endBytes_ = count.crs + count.lfs;
  lines.loneCRs_ = count.crs - count.crLfs;
  lines.lastOpen_ = size > 0 && data[size - 1] != '\r' && data[size - 1] != '\n';
  lines.count_ = count.crs + count.lfs - count.crLfs + (lines.lastOpen_ ? 1 : 0);
  if (count.nul) lines.kind_ = TTextKind::kBinary;
  return lines;
}

void TLines::BuildIndex() const {
  // Only plain text comes here: every CR and LF ends a line.
  const char* data = data_->View().data();
  const size_t size = data_->size();
  starts_.clear();
  ends_.clear();
  starts_.reserve(count_ + 1);
  ends_.reserve(count_);
  starts_.push_back(0);
  ForEachLineEndByte(data, 0, size, [&](size_t pos) {
    if (pos < starts_.back()) return true;  // the LF of a CR LF already taken
    const unsigned char length = (data[pos] == '\r' && pos + 1 < size && data[pos + 1] == '\n') ? 2 : 1;
    ends_.push_back(length);
    starts_.push_back(pos + length);
    return true;
  });
  if (lastOpen_) {
    ends_.push_back(0);
    starts_.push_back(size);
  }
  indexed_ = true;
}

size_t TLines::LineStart(size_t line) const {
  if (indexed_) return starts_[line];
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
  size_t endBytes = 0;
  LinesEnd(start, line - from, end, endBytes);
  Remember(line, end);
  return end;
}

void TLines::Remember(size_t line, size_t offset) const {
  if (line == cursorLine_) return;
  earlierLine_ = cursorLine_;
  earlierOffset_ = cursorOffset_;
  cursorLine_ = line;
  cursorOffset_ = offset;
}

void TLines::LinesEnd(size_t start, size_t count, size_t& end, size_t& endBytes) const {
  const char* data = data_->View().data();
  const size_t size = data_->size();
  end = start;
  endBytes = 0;
  if (count == 0) return;
  size_t left = count;
  ForEachLineEndByte(data, start, size, [&](size_t pos) {
    if (pos < end) return true;  // the LF of a CR LF already taken
    const size_t length = (data[pos] == '\r' && pos + 1 < size && data[pos + 1] == '\n') ? 2 : 1;
    end = pos + length;
    endBytes += length;
    return --left > 0;
  });
  if (left > 0) end = size;  // the open last line
}

void TLines::ReplaceAll(std::string_view search, std::string_view replace) {
  if (search.empty()) return;
  pending_.emplace_back(search, replace);
  writtenKnown_ = false;
}

void TLines::Settle() const {
  if (pending_.empty()) return;
  auto pairs = std::move(pending_);
  pending_.clear();
  for (const auto& [search, replace] : pairs) Apply(search, replace);
}

void TLines::Apply(std::string_view search, std::string_view replace) const {
  // In plain text every CR and LF ends a line, and no match may cross one.
  if (plain_ && HasLineEnd(search)) return;
  // A line end brought in is not one; deleting the whole text between a
  // lone CR and an LF would join them. Either needs the index from then on.
  const bool needsIndex = HasLineEnd(replace) || (replace.empty() && loneCRs_ > 0);
  if (needsIndex && !indexed_) BuildIndex();
  cursorLine_ = cursorOffset_ = earlierLine_ = earlierOffset_ = 0;

  TMatchFinder finder(data_->View(), starts_, ends_, search);
  const size_t first = finder.Next(0);
  if (first == npos) return;  // the common case: nothing to copy
  if (needsIndex) plain_ = false;

  // A replacement no longer than its search text is done in place, writing
  // behind the reading position, unless the text is still the file's own
  // view: changing that would copy it page by page. A longer one, or one on
  // a file's view, goes into a new buffer whose pages are made a window at
  // a time ahead of the copy while the old ones are given back behind it,
  // so memory never holds both whole.
  const size_t size = data_->size();
  const bool longer = replace.size() > search.size();
  const bool copying = longer || data_->IsFileView();
  size_t newSize = size;
  if (longer) {
    // Counting first gives the final size. While the matches are not too
    // many, their places are kept and the text grows where it lies.
    TMatchFinder counter(data_->View(), starts_, ends_, search);
    std::vector<size_t> matches;
    const size_t keepAtMost = size / 32 + 16;
    size_t count = 0;
    for (size_t m = first; m != npos; m = counter.Next(m + search.size()), ++count) {
      if (count < keepAtMost) matches.push_back(m);
    }
    if (count <= keepAtMost && !data_->IsFileView()) {
      settledCount_ += count;
      return ExpandInPlace(matches, search, replace);
    }
    newSize = size + count * (replace.size() - search.size());
  }
  TByteBuffer copy;
  if (copying) copy = TByteBuffer(newSize, false);
  char* dest = copying ? copy.data() : data_->data();
  const char* source = std::as_const(*data_).data();

  constexpr size_t kWindow = size_t{32} << 20;
  size_t windowEnd = 0;  // the copy's pages are ready up to here...
  size_t released = 0;   // ...and the old ones given back up to here
  auto window = [&](size_t written, size_t read) {
    if (!copying || written + (kWindow / 2) < windowEnd) return;
    copy.Prepare(windowEnd, windowEnd + kWindow);
    windowEnd += kWindow;
    data_->Release(released, read);
    released = read;
  };
  size_t read = 0;
  size_t write = 0;
  size_t line = 0;
  size_t shift = 0;  // how far the text after the last match has moved
  window(0, 0);
  for (size_t m = first; m != npos; m = finder.Next(read)) {
    ++settledCount_;
    // A line that starts before this match moves by the matches before it.
    while (indexed_ && starts_[line] <= m) {
      starts_[line] = longer ? starts_[line] + shift : starts_[line] - shift;
      ++line;
    }
    // The copy between two matches may be long: it goes a window at a time.
    while (copying && write + (m - read) > windowEnd) {
      const size_t part = windowEnd - write;
      std::memcpy(dest + write, source + read, part);
      write += part;
      read += part;
      window(write, read);
    }
    if (dest + write != source + read) std::memmove(dest + write, source + read, m - read);
    write += m - read;
    window(write, m);
    std::memcpy(dest + write, replace.data(), replace.size());
    write += replace.size();
    read = m + search.size();
    shift += longer ? replace.size() - search.size() : search.size() - replace.size();
  }
  while (copying && write + (size - read) > windowEnd) {
    const size_t part = windowEnd - write;
    std::memcpy(dest + write, source + read, part);
    write += part;
    read += part;
    window(write, read);
  }
  if (dest + write != source + read) std::memmove(dest + write, source + read, size - read);
  write += size - read;
  for (; indexed_ && line < starts_.size(); ++line) {
    starts_[line] = longer ? starts_[line] + shift : starts_[line] - shift;
  }
  if (copying) *data_ = std::move(copy);
  data_->Resize(write);
}

void TLines::ExpandInPlace(const std::vector<size_t>& matches, std::string_view search,
                           std::string_view replace) const {
  const size_t grow = replace.size() - search.size();
  const size_t oldSize = data_->size();
  data_->Resize(oldSize + matches.size() * grow);
  char* data = data_->data();
  // From the last match back: the text behind match k moves by (k + 1)
  // times the growth, the replacement goes where match k now starts.
  size_t end = oldSize;
  for (size_t k = matches.size(); k-- > 0;) {
    const size_t tail = matches[k] + search.size();
    std::memmove(data + tail + (k + 1) * grow, data + tail, end - tail);
    std::memcpy(data + matches[k] + k * grow, replace.data(), replace.size());
    end = matches[k];
  }
  if (!indexed_) return;
  size_t before = 0;  // matches before the line start in hand
  for (size_t& start : starts_) {
    while (before < matches.size() && matches[before] < start) ++before;
    start += before * grow;
  }
}

size_t TLines::TextSize(size_t first, size_t count) const {
  Settle();
  if (kind_ == TTextKind::kUtf16Le || kind_ == TTextKind::kUtf16Be) {
    // The mark, then each line's units and CR LF as two units.
    size_t units = 0;
    for (size_t i = first; i < first + count; ++i) units += TUtf16Encoder::EncodedSize((*this)[i]) + 4;
    return 2 + units;
  }
  size_t begin = 0;
  size_t end = 0;
  size_t endBytes = 0;
  if (indexed_) {
    begin = starts_[first];
    end = starts_[first + count];
    for (size_t i = first; i < first + count; ++i) endBytes += ends_[i];
  } else if (first == 0 && count == size()) {
    end = data_->size();
    endBytes = endBytes_;
  } else {
    begin = LineStart(first);
    LinesEnd(begin, count, end, endBytes);
  }
  if (kind_ == TTextKind::kBinary) return end - begin;
  return end - begin - endBytes + 2 * count;
}

void TLines::CheckNotFaulted() const {
  if (data_->Faulted()) throw TFileError(OpenError(source_));
}

bool TLines::WriteText(TContentSink& sink, size_t first, size_t count) const {
  bool written;
  if (kind_ == TTextKind::kUtf16Le || kind_ == TTextKind::kUtf16Be) {
    TUtf16Sink encoding(sink, kind_);
    written = WriteEightBit(encoding, first, count) && encoding.Finish();
  } else if (kind_ == TTextKind::kBinary) {
    Settle();
    size_t end = 0;
    size_t endBytes = 0;
    const size_t begin = LineStart(first);
    if (indexed_) {
      end = starts_[first + count];
    } else {
      LinesEnd(begin, count, end, endBytes);
    }
    written = end == begin || sink.Put(std::string_view(data_->View().data() + begin, end - begin));
  } else {
    written = WriteEightBit(sink, first, count);
  }
  CheckNotFaulted();
  return written;
}

bool TLines::WriteEightBit(TContentSink& sink, size_t first, size_t count) const {
  if (count == 0) return true;
  TChunkFiller out(sink);
  const bool written = plain_ ? WriteScanned(out, first, count) : WriteIndexed(out, first, count);
  return written && out.Flush();
}

// Lines that end in CR LF already go out as they stand, a run at a time;
// the others are copied with CR LF. Needs the index.
bool TLines::WriteIndexed(TChunkFiller& out, size_t first, size_t count) const {
  Settle();
  const char* data = data_->View().data();
  const size_t begin = starts_[first];
  const size_t end = starts_[first + count];
  size_t run = begin;  // start of the bytes not yet emitted
  for (size_t i = first; i < first + count; ++i) {
    if (ends_[i] == 2) continue;
    const size_t contentEnd = starts_[i + 1] - ends_[i];
    if (!out.Append(data + run, contentEnd - run) || !out.Append("\r\n", 2)) return false;
    run = starts_[i + 1];
  }
  return run >= end || out.Append(data + run, end - run);
}

// The lines found by their line ends, with the replacements put off by
// ReplaceAll applied on the way. A search text without line ends matches
// in the text as read only inside lines, so its next match is searched in
// the whole rest of the text and kept until the copy reaches it; a line
// that an earlier pair has changed is searched by itself.
bool TLines::WriteScanned(TChunkFiller& out, size_t first, size_t count, const TChangeObserver* changed,
                          bool countOnly) const {
  const char* data = data_->View().data();
  const size_t size = data_->size();
  size_t pos = LineStart(first);
  const bool whole = first == 0 && count == count_;
  size_t replaced = 0;
  // The replacements of a whole write are those of the pending pairs.
  auto done = [&](bool ok) {
    if (ok && whole) {
      writtenCount_ = replaced;
      writtenKnown_ = true;
    }
    return ok;
  };

  struct TPair {
    TSubstringSearcher searcher;
    std::string_view search;
    std::string_view replace;
    bool breaks;      // the search text holds a line end
    size_t next = 0;  // the next match in the text as read, once known
    bool known = false;
  };
  std::vector<TPair> pairs;
  pairs.reserve(pending_.size());
  for (const auto& [search, replace] : pending_) {
    pairs.push_back({TSubstringSearcher(search), search, replace, HasLineEnd(search)});
  }
  // The next match of pair `p` in the text as read, at or after `from`.
  auto next = [&](TPair& p, size_t from) {
    if (!p.known || p.next < from) {
      p.next = p.searcher.Find(data, from, size);
      p.known = true;
    }
    return p.next;
  };
  const bool onePair = pairs.size() == 1 && !pairs[0].breaks;

  // CR LF throughout, the whole text, at most one pair: the image is the
  // text itself with the matches replaced.
  const bool crLfOnly = endBytes_ == 2 * count_ && !lastOpen_;
  if (!changed && crLfOnly && whole && (pairs.empty() || onePair)) {
    if (pairs.empty()) return done(out.Put(data_->View()));
    for (size_t m = next(pairs[0], 0); m != npos; m = next(pairs[0], pos), ++replaced) {
      if (!out.Append(data + pos, m - pos) || !out.Append(pairs[0].replace)) return false;
      pos = m + pairs[0].search.size();
    }
    return done(out.Append(data + pos, size - pos));
  }

  // The whole text: a block of whole lines at a time goes through every
  // pair but the last, each pair searching the block as one text, and then
  // out with the last one. That needs the pairs before the last to keep the
  // line ends as they are: no line end in what they bring in, and no line
  // emptied between a lone CR and an LF.
  bool inBlocks = whole && !changed;
  for (size_t i = 0; i + 1 < pairs.size(); ++i) {
    if (HasLineEnd(pairs[i].replace) || (pairs[i].replace.empty() && loneCRs_ > 0)) inBlocks = false;
  }
  if (inBlocks) {
    if (!WriteInBlocks(out, replaced, !countOnly)) return false;
    return done(true);
  }

  // Two buffers for a line that the pairs change, each with room behind its
  // text for the padded search.
  std::vector<char> lineBuffers[2];
  size_t padding = 16;
  for (const TPair& p : pairs) padding = std::max(padding, p.searcher.Padding());
  auto emit = [&](const char* text, size_t length) {
    if (!out.Fits(length + 2)) return out.Append(text, length) && out.Append("\r\n", 2);
    char* at = out.Position();
    if (length > 0) std::memcpy(at, text, length);
    at[length] = '\r';
    at[length + 1] = '\n';
    out.Advance(length + 2);
    return true;
  };
  // One line: its text from `pos` to `e` with the pairs applied, and CR LF.
  size_t number = first;  // of the line in hand, from 1 once counted
  size_t lineStart = pos;
  auto line = [&](size_t e) {
    ++number;
    lineStart = pos;
    if (pairs.empty()) return emit(data + pos, e - pos);
    const char* text = data + pos;
    size_t length = e - pos;
    int in = -1;  // the buffer that holds the line, once a pair changed it
    for (TPair& p : pairs) {
      const size_t k = p.search.size();
      std::vector<char>& to = lineBuffers[in == 0 ? 1 : 0];
      size_t written = 0;
      auto put = [&](const char* bytes, size_t n) {
        if (to.size() < written + n + padding) to.resize(2 * (written + n + padding));
        std::memcpy(to.data() + written, bytes, n);
        written += n;
      };
      size_t from = 0;  // in the line
      if (in < 0) {
        if (p.breaks || next(p, pos) >= e) continue;
        for (size_t m = next(p, pos); m < e; m = next(p, pos + from), ++replaced) {
          put(text + from, m - pos - from);
          put(p.replace.data(), p.replace.size());
          from = m - pos + k;
        }
      } else {
        size_t m = p.searcher.FindPadded(text, 0, length);
        if (m == npos) continue;
        for (; m != npos; m = p.searcher.FindPadded(text, from, length), ++replaced) {
          put(text + from, m - from);
          put(p.replace.data(), p.replace.size());
          from = m + k;
        }
      }
      put(text + from, length - from);
      in = in == 0 ? 1 : 0;
      text = lineBuffers[in].data();
      length = written;
    }
    const std::string_view before(data + lineStart, e - lineStart);
    if (changed && in >= 0 && before != std::string_view(text, length)) {
      const size_t end = e == size ? 0 : (data[e] == '\r' && e + 1 < size && data[e + 1] == '\n') ? 2 : 1;
      (*changed)(number, before, std::string_view(data + e, end), std::string_view(text, length));
    }
    return emit(text, length);
  };

  size_t left = count;
  bool ok = true;
  ForEachLineEndByte(data, pos, size, [&](size_t e) {
    if (e < pos) return true;  // the LF of a CR LF already taken
    if (!line(e)) {
      ok = false;
      return false;
    }
    pos = e + ((data[e] == '\r' && e + 1 < size && data[e + 1] == '\n') ? 2 : 1);
    return --left > 0;
  });
  if (!ok) return false;
  if (left > 0 && lastOpen_) {  // the last line, which had no line end
    if (!line(size)) return false;
    pos = size;
    --left;
  }
  Remember(first + count - left, pos);
  return done(true);
}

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
      const auto& [searcher, replace] = pairs[p];
      std::vector<char>& to = buffers[in == 0 ? 1 : 0];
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
      if (written == 0 && start == 0) continue;  // no match
      put(text + start, length - start);
      in = in == 0 ? 1 : 0;
      text = buffers[in].data();
      length = written;
    }
    matches.clear();
    if (lastApplies) {
      pairs.back().first.ForEachMatch(text, 0, length, [&](size_t m) { matches.push_back(m); });
      replaced += matches.size();
    }
  }
};

}  // namespace

bool TLines::WriteInBlocks(TChunkFiller& out, size_t& replaced, bool emit) const {
  const char* data = data_->View().data();
  const size_t size = data_->size();
  // A pair whose search text holds a line end finds nothing in plain text,
  // and the pairs before the last bring none in.
  std::vector<TSearchPair> pairs;
  for (const auto& [search, replace] : pending_) {
    if (!HasLineEnd(search)) pairs.emplace_back(TSubstringSearcher(search), replace);
  }
  const bool lastApplies = !pending_.empty() && !HasLineEnd(pending_.back().first);
  const size_t lastSize = lastApplies ? pairs.back().first.Size() : 0;
  const std::string_view lastReplace = lastApplies ? pairs.back().second : std::string_view();

  // A block ends behind the first line end from kBlock on (a CR LF whole),
  // or at the end of the text.
  constexpr size_t kBlock = size_t{256} << 10;
  auto blockEnd = [&](size_t begin) {
    size_t end = size;
    ForEachLineEndByte(data, std::min(begin + kBlock, size), size, [&](size_t e) {
      end = e + ((data[e] == '\r' && e + 1 < size && data[e + 1] == '\n') ? 2 : 1);
      return false;
    });
    return end;
  };
  // The blocks in order, each one through the pairs on whichever thread
  // comes to it first, a few slots ahead of the writing: a side thread, and
  // this one whenever the next block to write out is not made yet.
  constexpr size_t kSlots = 6;
  struct TSlot {
    TBlock block;
    size_t end = 0;
    bool done = false;
  } slots[kSlots];
  std::mutex mutex;
  std::condition_variable changed;
  size_t claimed = 0;   // blocks taken by a thread
  size_t written = 0;   // blocks written out, whose slots are free again
  size_t next = 0;      // where the next block to take begins
  bool stop = false;    // the side thread takes no more
  bool failed = false;  // the side thread threw
  // Takes the next block into its slot and makes it; under the lock.
  auto make = [&](std::unique_lock<std::mutex>& lock) {
    TSlot& slot = slots[claimed++ % kSlots];
    const size_t begin = next;
    slot.end = next = blockEnd(begin);
    slot.done = false;
    lock.unlock();
    slot.block.Transform(pairs, lastApplies, data + begin, slot.end - begin);
    lock.lock();
    slot.done = true;
    changed.notify_all();
  };
  std::optional<TSideWorker> side;
  // Whatever way this function is left, the side thread stops first.
  struct TStop {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    ~TStop() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
      }
      changed.notify_all();
    }
  };
  std::optional<TStop> stopSide;
  if (size > 4 * kBlock && !pairs.empty()) {
    side.emplace();
    stopSide.emplace(mutex, changed, stop);
    side->Start([&] {
      std::unique_lock<std::mutex> lock(mutex);
      try {
        for (;;) {
          changed.wait(lock, [&] { return stop || next >= size || claimed < written + kSlots; });
          if (stop || next >= size) return;
          make(lock);
        }
      } catch (...) {
        if (!lock.owns_lock()) lock.lock();
        failed = true;
        changed.notify_all();
        throw;
      }
    });
  }
  for (size_t k = 0;; ++k) {
    std::unique_lock<std::mutex> lock(mutex);
    if (k == claimed) {
      if (next >= size) break;
      make(lock);
    }
    // Until the block is made, the blocks behind it are worked on here too.
    TSlot& slot = slots[k % kSlots];
    while (!slot.done && !failed) {
      if (next < size && claimed < written + kSlots) {
        make(lock);
      } else {
        changed.wait(lock);
      }
    }
    const bool made = slot.done;
    lock.unlock();
    if (!made) {
      side->Wait();  // throws what the side thread threw
      return false;
    }
    if (emit && !EmitLines(out, slot.block.text, slot.block.length, slot.end == size && lastOpen_,
                           slot.block.matches, lastSize, lastReplace)) {
      return false;
    }
    lock.lock();
    written = k + 1;
    changed.notify_all();
  }
  stopSide.reset();
  if (side) side->Wait();
  for (const TSlot& slot : slots) replaced += slot.block.replaced;
  // An empty last line without a line end leaves no bytes to find it by.
  if (lastOpen_ && size == 0) return out.Append("\r\n", 2);
  return true;
}

bool TLines::EmitLines(TChunkFiller& out, const char* text, size_t length, bool open,
                       const std::vector<size_t>& matches, size_t searchSize,
                       std::string_view replace) const {
  size_t pos = 0;
  size_t next = 0;  // the next of the matches
  const size_t none = matches.size();
  bool ok = true;
  auto line = [&](size_t e) {
    for (; next < none && matches[next] < e; ++next) {
      if (!out.Append(text + pos, matches[next] - pos) || !out.Append(replace)) return false;
      pos = matches[next] + searchSize;
    }
    const size_t n = e - pos;
    if (!out.Fits(n + 2)) return out.Append(text + pos, n) && out.Append("\r\n", 2);
    char* at = out.Position();
    if (n > 0) std::memcpy(at, text + pos, n);
    at[n] = '\r';
    at[n + 1] = '\n';
    out.Advance(n + 2);
    return true;
  };
  ForEachLineEndByte(text, 0, length, [&](size_t e) {
    if (e < pos) return true;  // the LF of a CR LF already taken
    if (!line(e)) {
      ok = false;
      return false;
    }
    pos = e + ((text[e] == '\r' && e + 1 < length && text[e + 1] == '\n') ? 2 : 1);
    return true;
  });
  return ok && (!open || line(length));
}

namespace {

// Takes a file image and forgets it: for counting without writing.
class TNullSink : public TContentSink {
 public:
  bool Put(std::string_view) override { return true; }
  char* Chunk() override {
    if (!chunk_) chunk_.reset(new char[kChunkSize]);
    return chunk_.get();
  }
  bool Commit(size_t) override { return true; }

 private:
  std::unique_ptr<char[]> chunk_;
};

}  // namespace

size_t TLines::Replacements() const {
  if (!pending_.empty() && !writtenKnown_) {
    if (plain_ && kind_ != TTextKind::kBinary) {
      // The write's own code, without making the lines.
      TNullSink sink;
      TChunkFiller out(sink);
      WriteScanned(out, 0, count_, nullptr, true);
    } else {
      Settle();
    }
  }
  return settledCount_ + (pending_.empty() ? 0 : writtenCount_);
}

size_t TLines::ForEachChange(const TChangeObserver& changed) const {
  if (!plain_ || kind_ == TTextKind::kBinary) Settle();
  TNullSink sink;
  TChunkFiller out(sink);
  const size_t before = settledCount_;
  WriteScanned(out, 0, count_, &changed);
  return pending_.empty() ? settledCount_ - before : writtenCount_;
}

std::string TLines::Text() const {
  TStringSink sink;
  WriteText(sink);
  return std::move(sink.text);
}

std::string OutOfMemoryText(const std::string& path) {
  return "Nicht genügend Arbeitsspeicher für Datei " + path;
}

std::string ReadFileBytes(const std::string& path) {
  const TByteBuffer bytes = ReadFileBuffer(path, nullptr);
  try {
    std::string text(bytes.View());
    if (bytes.Faulted()) throw TFileError(OpenError(path));  // shrunk while copied
    return text;
  } catch (const std::bad_alloc&) {
    throw TFileError(OutOfMemoryText(path));
  }
}

TLines ReadLines(const std::string& path) {
  TFileStamp stamp;
  TByteBuffer bytes = ReadFileBuffer(path, &stamp);
  try {
    TLines lines = TLines::FromFileBuffer(std::move(bytes));
    lines.stamp_ = stamp;
    lines.source_ = path;
    lines.CheckNotFaulted();
    return lines;
  } catch (const std::bad_alloc&) {
    throw TFileError(OutOfMemoryText(path));
  }
}

namespace {

TWriteResult WriteContent(const std::string& path, const TContentSize& size, const TContentSource& source,
                          const TWriteOptions& options = {}) {
  try {
    return ReplaceFileContent(path, size, source, options);
  } catch (const std::bad_alloc&) {
    throw TFileError(OutOfMemoryText(path));
  }
}

TWriteResult WriteRange(const std::string& path, const TLines& lines, size_t first, size_t count,
                        const TWriteOptions& options = {}) {
  return WriteContent(
      path, [&] { return lines.TextSize(first, count); },
      [&](TContentSink& sink) { return lines.WriteText(sink, first, count); }, options);
}

// The bytes of files of lines, held whole up to a limit.
class TPieceSink : public TContentSink {
 public:
  static constexpr size_t kLimit = size_t{4} << 20;

  TPieceSink() : bytes_(kLimit + kChunkSize, false) {}
  /// Keeps the first `size` bytes.
  void Cut(size_t size) { filled_ = size; }
  size_t Size() const { return filled_; }
  std::string_view View(size_t from, size_t to) const { return {bytes_.data() + from, to - from}; }
  /// False, and the bytes no longer whole, past the limit.
  bool Put(std::string_view piece) override {
    if (filled_ + piece.size() > kLimit) return false;
    if (!piece.empty()) std::memcpy(bytes_.data() + filled_, piece.data(), piece.size());
    filled_ += piece.size();
    return true;
  }
  char* Chunk() override { return bytes_.data() + filled_; }
  bool Commit(size_t used) override {
    filled_ += used;
    return filled_ <= kLimit;
  }

 private:
  TByteBuffer bytes_;
  size_t filled_ = 0;
};

}  // namespace

void WriteLines(const std::string& path, const TLines& lines) {
  Check(WriteRange(path, lines, 0, lines.size()), path);
}

void RewriteLines(const std::string& path, const TLines& lines) {
  TWriteOptions options;
  if (lines.Stamp().Known()) options.unchangedSince = &lines.Stamp();
  Check(WriteRange(path, lines, 0, lines.size(), options), path);
}

void CheckUnchanged(const std::string& path, const TLines& lines) {
  if (lines.Stamp().Known() && StampOf(path) != lines.Stamp()) throw TFileError(ChangedError(path));
}

void WriteCopy(const std::string& path, const TLines& lines, unsigned mode) {
  TWriteOptions options;
  options.mode = static_cast<mode_t>(mode);
  options.replaceEntry = true;
  options.flushFolderNow = true;
  Check(WriteRange(path, lines, 0, lines.size(), options), path);
}

void RestoreFile(const std::string& from, const std::string& to) {
  TByteBuffer bytes = ReadFileBuffer(from, nullptr);
  const std::string_view view = bytes.View();
  if (Utf16Kind(view) == TTextKind::k8Bit && std::memchr(view.data(), 0, view.size()) == nullptr) {
    return WriteLines(to, TLines::FromBuffer(std::move(bytes)));
  }
  // A copy cut short by another program meanwhile gives zeros: not written.
  auto source = [&](TContentSink& sink) {
    const bool put = sink.Put(view);
    if (bytes.Faulted()) throw TFileError(OpenError(from));
    return put;
  };
  Check(ReplaceFileContent(
            to, [&] { return view.size(); }, source),
        to);
}

// The files of lines to come made into their bytes a batch at a time, on a
// side thread while the batch before is written.
struct TFileBatch::TAhead {
  static constexpr size_t kBatch = size_t{1} << 20;  // bytes, at least one file

  struct TMade {
    TPieceSink sink;
    size_t from = 0;                              // the first line
    std::vector<std::pair<size_t, size_t>> ends;  // each file's line and byte ends
    size_t taken = 0;                             // files handed out
  };
  TMade made[2];
  int current = 0;        // the batch being written
  bool making = false;    // the other one is being made
  bool tooLarge = false;  // a file does not fit in a batch: written as made
  TSideWorker side;       // last: done with the batches before they go

  // Files of `per` lines from line `from` on, the last one up to the end.
  static void Make(TMade& batch, const TLines& lines, size_t from, size_t per) {
    batch.sink.Cut(0);
    batch.from = from;
    batch.ends.clear();
    batch.taken = 0;
    for (size_t line = from; line < lines.size() && batch.sink.Size() < kBatch;) {
      const size_t before = batch.sink.Size();
      const size_t count = std::min(per, lines.size() - line);
      if (!lines.WriteText(batch.sink, line, count)) {  // too large: the next batch starts with it
        batch.sink.Cut(before);
        return;
      }
      line += count;
      batch.ends.emplace_back(line, batch.sink.Size());
    }
  }
  // Makes the first batch here, then the next one on the side.
  void Begin(const TLines& lines, size_t from, size_t per) {
    Drop();
    current = 0;
    Make(made[0], lines, from, per);
    tooLarge = made[0].ends.empty();
    if (!tooLarge) MakeNext(lines, per);
  }
  void MakeNext(const TLines& lines, size_t per) {
    const TMade& batch = made[current];
    const size_t from = batch.ends.back().first;
    if (from >= lines.size()) return;
    making = true;
    side.Start([next = &made[1 - current], &lines, from, per] { Make(*next, lines, from, per); });
  }
  // The bytes of the `count` lines from `first` on, when they are made.
  std::optional<std::string_view> Take(size_t first, size_t count, const TLines& lines, size_t per) {
    for (;;) {
      TMade& batch = made[current];
      if (batch.taken < batch.ends.size()) {
        const size_t start = batch.taken == 0 ? batch.from : batch.ends[batch.taken - 1].first;
        if (start != first || batch.ends[batch.taken].first != first + count) return std::nullopt;
        const size_t begin = batch.taken == 0 ? 0 : batch.ends[batch.taken - 1].second;
        return batch.sink.View(begin, batch.ends[batch.taken++].second);
      }
      if (!making) return std::nullopt;
      making = false;
      side.Wait();
      current = 1 - current;
      if (made[current].ends.empty()) {
        tooLarge = true;
        return std::nullopt;
      }
      MakeNext(lines, per);
    }
  }
  // Forgets what was made, once the side thread is done with it.
  void Drop() {
    made[0].ends.clear();
    made[1].ends.clear();
    if (!std::exchange(making, false)) return;
    try {
      side.Wait();
    } catch (...) {  // made for files that do not come
    }
  }
};

TFileBatch::TFileBatch(const std::string& directory, unsigned mode) : mode_(mode) {
  // syncfs on this descriptor reports every write-back error of the file
  // system since it was opened, so it is opened before the first file.
  directory_ = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

TFileBatch::~TFileBatch() {
  if (directory_ >= 0) ::close(directory_);
}

void TFileBatch::Write(const std::string& path, const TLines& lines, size_t first, size_t count,
                       size_t following) {
  lastPath_ = path;
  // The bytes of these lines, when they are held whole. Otherwise nothing
  // is made on the side, so that the lines are read on one thread at a time.
  std::optional<std::string_view> bytes;
  if (ahead_) bytes = ahead_->Take(first, count, lines, following);
  if (!bytes && ahead_) ahead_->Drop();
  if (!bytes && following == count && count > 0 && !(ahead_ && ahead_->tooLarge)) {
    if (!ahead_) ahead_ = std::make_unique<TAhead>();
    ahead_->Begin(lines, first, following);
    bytes = ahead_->Take(first, count, lines, following);
  }
  if (bytes) {
    const std::string_view held = *bytes;
    Store(
        path, [held] { return held.size(); }, [held](TContentSink& out) { return out.Put(held); });
  } else {
    Store(
        path, [&] { return lines.TextSize(first, count); },
        [&](TContentSink& out) { return lines.WriteText(out, first, count); });
  }
}

void TFileBatch::Store(const std::string& path, const TContentSize& size, const TContentSource& source) {
  // Without the folder's descriptor every file is flushed by itself. Where
  // the last file was there already, the next one is likely to be too:
  // that is looked at first, rather than found out after writing it.
  struct stat st {};
  replacing_ = replacing_ && ::lstat(path.c_str(), &st) == 0;
  if (directory_ >= 0 && !replacing_) {
    switch (CreateNewFile(path, static_cast<mode_t>(mode_), source)) {
      case TCreateResult::kCreated:
        unsynced_ = true;
        return;
      case TCreateResult::kFailed:
        throw TFileError(CreationError(path));
      case TCreateResult::kExists:
        replacing_ = true;
        break;
    }
  }
  TWriteOptions options;
  options.mode = static_cast<mode_t>(mode_);
  Check(WriteContent(path, size, source, options), path);
}

void TFileBatch::Commit() {
  if (ahead_) ahead_->Drop();
  if (!unsynced_) return;
  if (!FlushFileSystem(directory_)) throw TFileError(CreationError(lastPath_));
  unsynced_ = false;
}
