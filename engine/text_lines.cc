#include "text_lines.h"

#include <cstring>
#include <utility>

#include "file_io.h"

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
