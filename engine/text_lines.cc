#include "text_lines.h"

#include <cstring>
#include <utility>

#include "file_io.h"

namespace {

// Finds the occurrences of a search text in the line buffer, in order. A
// search text without CR and LF cannot match across the CR LF behind each
// line, so it is searched in the whole buffer at once; any other is
// searched line by line.
class TMatchFinder {
 public:
  TMatchFinder(std::string_view data, const std::vector<size_t>& starts, std::string_view search)
      : data_(data),
        starts_(starts),
        search_(search),
        perLine_(search.find_first_of("\r\n") != std::string_view::npos) {}

  /// The first occurrence at or after `from`, or npos. `from` never goes
  /// back, and in line mode the bounds of a line are read on entering it,
  /// so the caller may move the starts of lines already passed.
  size_t Next(size_t from) {
    if (!perLine_) return Find(from, data_.size());
    for (;;) {
      if (!inLine_) {
        if (line_ + 1 >= starts_.size()) return std::string_view::npos;
        lineBegin_ = starts_[line_];
        lineEnd_ = starts_[line_ + 1] - 2;
        inLine_ = true;
      }
      size_t hit = Find(from > lineBegin_ ? from : lineBegin_, lineEnd_);
      if (hit != std::string_view::npos) return hit;
      ++line_;
      inLine_ = false;
    }
  }

 private:
  size_t Find(size_t from, size_t to) const {
    if (from > to || to - from < search_.size()) return std::string_view::npos;
    const void* hit = search_.size() == 1
                          ? std::memchr(data_.data() + from, search_[0], to - from)
                          : ::memmem(data_.data() + from, to - from, search_.data(), search_.size());
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - data_.data()) : std::string_view::npos;
  }

  std::string_view data_;
  const std::vector<size_t>& starts_;
  std::string_view search_;
  bool perLine_;
  size_t line_ = 0;
  bool inLine_ = false;
  size_t lineBegin_ = 0;
  size_t lineEnd_ = 0;
};

}  // namespace

TLines::TLines(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) push_back(line);
}

void TLines::push_back(std::string_view line) {
  data_.append(line);
  data_.append("\r\n", 2);
  starts_.push_back(data_.size());
}

void TLines::clear() {
  data_.clear();
  starts_.assign(1, 0);
}

void TLines::ReplaceAll(std::string_view search, std::string_view replace) {
  constexpr size_t npos = std::string_view::npos;
  if (search.empty()) return;
  TMatchFinder finder(data_, starts_, search);
  const size_t first = finder.Next(0);
  if (first == npos) return;  // the common case: nothing to copy

  // A replacement no longer than its search text is done in place, writing
  // behind the reading position. A longer one needs a buffer of the final
  // size, found by counting first.
  const size_t size = data_.size();
  std::string grown;
  if (replace.size() > search.size()) {
    TMatchFinder counter(data_, starts_, search);
    size_t count = 0;
    for (size_t m = first; m != npos; m = counter.Next(m + search.size())) ++count;
    grown.resize(size + count * (replace.size() - search.size()));
  }
  char* dest = grown.empty() ? data_.data() : grown.data();
  const char* source = data_.data();

  size_t read = 0;
  size_t write = 0;
  size_t line = 0;
  size_t shift = 0;  // how far the text after the last match has moved
  const bool longer = replace.size() > search.size();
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
    data_.resize(write);
  }
}

TLines TLines::FromText(std::string bytes) {
  TLines lines;
  std::vector<size_t>& starts = lines.starts_;
  starts.clear();
  const char* base = bytes.data();
  const size_t size = bytes.size();

  // First pass: where each line starts in `bytes`, and how many bytes the
  // CR LF form adds. A file that is CR LF throughout is kept as it is.
  size_t grow = 0;
  size_t pos = 0;
  size_t nextLf = 0;
  bool lfValid = false;
  while (pos < size) {
    starts.push_back(pos);
    if (!lfValid || nextLf < pos) {
      const void* lf = std::memchr(base + pos, '\n', size - pos);
      nextLf = lf ? static_cast<size_t>(static_cast<const char*>(lf) - base) : size;
      lfValid = true;
    }
    const void* cr = std::memchr(base + pos, '\r', nextLf - pos);
    if (cr) {
      size_t at = static_cast<size_t>(static_cast<const char*>(cr) - base);
      if (at + 1 < size && base[at + 1] == '\n') {
        pos = at + 2;
      } else {
        pos = at + 1;
        grow += 1;
      }
    } else if (nextLf < size) {
      pos = nextLf + 1;
      grow += 1;
    } else {
      pos = size;
      grow += 2;
    }
  }

  if (grow == 0) {
    starts.push_back(size);
    lines.data_ = std::move(bytes);
    return lines;
  }

  // Second pass: copy each line with CR LF behind it; the line starts are
  // moved to the new buffer in place.
  std::string out(size + grow, '\0');
  char* dest = out.data();
  size_t written = 0;
  const size_t count = starts.size();
  for (size_t i = 0; i < count; ++i) {
    size_t begin = starts[i];
    size_t end = i + 1 < count ? starts[i + 1] : size;
    if (end > begin && base[end - 1] == '\n') {
      end -= (end - 1 > begin && base[end - 2] == '\r') ? 2 : 1;
    } else if (end > begin && base[end - 1] == '\r') {
      end -= 1;
    }
    starts[i] = written;
    std::memcpy(dest + written, base + begin, end - begin);
    written += end - begin;
    dest[written++] = '\r';
    dest[written++] = '\n';
  }
  starts.push_back(written);
  lines.data_ = std::move(out);
  return lines;
}

TLines ReadLines(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) {
    throw TFileError("Datei " + path + " kann nicht geöffnet werden");
  }
  return TLines::FromText(std::move(bytes));
}

void WriteLines(const std::string& path, const TLines& lines) {
  if (!ReplaceFileContent(path, lines.Bytes())) {
    throw TFileError("Datei " + path + " kann nicht erstellt werden");
  }
}
