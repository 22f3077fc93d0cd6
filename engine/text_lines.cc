#include "text_lines.h"

#include <fcntl.h>
#include <unistd.h>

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

// Calls `found(pos)` for every CR and LF in `data`, in order; true when
// `data` holds a NUL byte, found in the same pass.
template <typename Found>
bool ForEachLineEndByte(const char* data, size_t size, Found found) {
  size_t pos = 0;
  bool nul = false;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  // The NUL bits are gathered in a general register: a vector register
  // would have to be saved around every call of `found`.
  unsigned nuls = 0;
  for (; pos + 16 <= size; pos += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    nuls |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
    while (mask != 0) {
      found(pos + static_cast<size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
  nul = nuls != 0;
#endif
  for (; pos < size; ++pos) {
    if (data[pos] == '\r' || data[pos] == '\n') found(pos);
    nul = nul || data[pos] == '\0';
  }
  return nul;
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

TByteBuffer ReadFileBuffer(const std::string& path, TFileStamp* stamp) {
  TByteBuffer bytes;
  try {
    if (!ReadWholeFile(path, bytes, stamp)) throw TFileError(OpenError(path));
  } catch (const std::bad_alloc&) {
    throw TFileError(OutOfMemoryText(path));
  }
  return bytes;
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

TLines TLines::FromFileBytes(std::string_view bytes) {
  TByteBuffer buffer(bytes.size());
  if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return FromFileBuffer(std::move(buffer));
}

TLines TLines::FromFileBuffer(TByteBuffer bytes) {
  const TTextKind kind = Utf16Kind(bytes.View());
  if (kind == TTextKind::k8Bit) return FromBuffer(std::move(bytes));
  TLines lines = FromText(Utf16ToUtf8(bytes.View(), kind));
  lines.kind_ = kind;
  return lines;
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
  const bool nul = ForEachLineEndByte(data, size, [&](size_t pos) {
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
  if (nul) lines.kind_ = TTextKind::kBinary;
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
  const size_t bytes = starts_[first + count] - starts_[first];
  if (kind_ == TTextKind::kBinary) return bytes;
  size_t endBytes = 0;
  if (first == 0 && count == size()) {
    endBytes = endBytes_;
  } else {
    for (size_t i = first; i < first + count; ++i) endBytes += ends_[i];
  }
  const size_t size = bytes - endBytes + 2 * count;
  if (kind_ == TTextKind::k8Bit) return size;
  // UTF-16: the mark, then each line's units and CR LF as two units.
  size_t units = 0;
  for (size_t i = first; i < first + count; ++i) units += TUtf16Encoder::EncodedSize((*this)[i]) + 4;
  return 2 + units;
}

bool TLines::WriteText(const std::function<bool(std::string_view)>& put, size_t first, size_t count) const {
  if (kind_ != TTextKind::kUtf16Le && kind_ != TTextKind::kUtf16Be) return WriteBytes(put, first, count);
  TUtf16Encoder encoder(kind_);
  std::string encoded(encoder.Mark());
  constexpr size_t kChunk = size_t{1} << 20;
  const bool written = WriteBytes(
      [&](std::string_view piece) {
        encoder.Encode(piece, encoded);
        if (encoded.size() < kChunk) return true;
        const bool ok = put(encoded);
        encoded.clear();
        return ok;
      },
      first, count);
  encoder.Finish(encoded);
  return written && (encoded.empty() || put(encoded));
}

bool TLines::WriteBytes(const std::function<bool(std::string_view)>& put, size_t first, size_t count) const {
  const char* data = data_.data();
  const size_t begin = starts_[first];
  const size_t end = starts_[first + count];
  if (kind_ == TTextKind::kBinary) return end == begin || put(std::string_view(data + begin, end - begin));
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

std::string OutOfMemoryText(const std::string& path) { return "Nicht genügend Arbeitsspeicher für Datei " + path; }

TLines ReadLines(const std::string& path) {
  TFileStamp stamp;
  TByteBuffer bytes = ReadFileBuffer(path, &stamp);
  try {
    TLines lines = TLines::FromFileBuffer(std::move(bytes));
    lines.stamp_ = stamp;
    return lines;
  } catch (const std::bad_alloc&) {
    throw TFileError(OutOfMemoryText(path));
  }
}

namespace {

TWriteResult WriteRange(const std::string& path, const TLines& lines, size_t first, size_t count,
                        const TWriteOptions& options = {}) {
  auto source = [&](const TContentSink& sink) { return lines.WriteText(sink, first, count); };
  try {
    return ReplaceFileContent(path, lines.TextSize(first, count), source, options);
  } catch (const std::bad_alloc&) {
    throw TFileError(OutOfMemoryText(path));
  }
}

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
  Check(WriteRange(path, lines, 0, lines.size(), options), path);
}

void RestoreFile(const std::string& from, const std::string& to) {
  TByteBuffer bytes = ReadFileBuffer(from, nullptr);
  const std::string_view view = bytes.View();
  if (Utf16Kind(view) == TTextKind::k8Bit && std::memchr(view.data(), 0, view.size()) == nullptr) {
    return WriteLines(to, TLines::FromBuffer(std::move(bytes)));
  }
  Check(ReplaceFileContent(to, view), to);
}

TFileBatch::TFileBatch(const std::string& directory, unsigned mode) : mode_(mode) {
  // syncfs on this descriptor reports every write-back error of the file
  // system since it was opened, so it is opened before the first file.
  directory_ = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

TFileBatch::~TFileBatch() {
  if (directory_ >= 0) ::close(directory_);
}

void TFileBatch::Write(const std::string& path, const TLines& lines, size_t first, size_t count) {
  lastPath_ = path;
  auto source = [&](const TContentSink& sink) { return lines.WriteText(sink, first, count); };
  // Without the folder's descriptor every file is flushed by itself.
  if (directory_ >= 0) {
    switch (CreateNewFile(path, static_cast<mode_t>(mode_), source)) {
      case TCreateResult::kCreated:
        unsynced_ = true;
        return;
      case TCreateResult::kFailed:
        throw TFileError(CreationError(path));
      case TCreateResult::kExists:
        break;
    }
  }
  TWriteOptions options;
  options.mode = static_cast<mode_t>(mode_);
  Check(WriteRange(path, lines, first, count, options), path);
}

void TFileBatch::Commit() {
  if (!unsynced_) return;
  if (!FlushFileSystem(directory_)) throw TFileError(CreationError(lastPath_));
  unsynced_ = false;
}
