/*
 * Builds the text of the terminal's progress line and works out how far a run is. Columns counts
 * UTF-8 lead bytes, and ShortenMiddle uses OffsetOf to cut only at character starts. ProgressLine
 * joins the count, the file name, a 20-slot bar and the written text. TRunBytes supplies its
 * `done` fraction: Next is called as each file starts, and Done with the process's current written
 * bytes.
 */
#include "progress_line.h"

#include <algorithm>

namespace {

bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The byte offset of the character number `n` of `text` (its size past the end).
size_t OffsetOf(const std::string& text, size_t n) {
  size_t i = 0;
  for (; i < text.size(); ++i) {
    // Counts down at each lead byte and returns the offset of lead number `n`.
    if (StartsCharacter(text[i]) && n-- == 0) return i;
  }
  return i;
}

}  // namespace

size_t Columns(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), StartsCharacter));
}

std::string ShortenMiddle(const std::string& text, size_t columns) {
  const size_t have = Columns(text);
  if (have <= columns) return text;
  // Below 3 columns there is no room for a head, the ellipsis and a tail, so the text is simply
  // cut.
  if (columns < 3) return text.substr(0, OffsetOf(text, columns));
  const size_t keep = columns - 1;  // "…" takes one
  // Example: "abcdefghij" in 6 columns gives keep 5, head 3 and tail 2, so the result is "abc…ij".
  const size_t head = (keep + 1) / 2, tail = keep / 2;
  return text.substr(0, OffsetOf(text, head)) + "\u2026" + text.substr(OffsetOf(text, have - tail));
}

std::string ProgressLine(const std::string& count, const std::string& file, double done,
                         const std::string& written, size_t width) {
  constexpr int kBar = 20;
  // Example: done 0.37 gives 7 filled slots. The clamp keeps values outside 0 to 1 inside the bar.
  const int filled = std::clamp(static_cast<int>(done * kBar), 0, kBar);
  const std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(kBar - filled), '.') + "]";
  std::string before = count;
  const std::string after = "  " + bar + "  " + written;
  if (!file.empty()) {
    const size_t fixed = Columns(before) + (before.empty() ? 0 : 2) + Columns(after);
    const size_t room = width > fixed ? width - fixed : 0;
    // When nothing but the fixed parts fit, the name is left out.
    if (room > 0) before += (before.empty() ? "" : "  ") + ShortenMiddle(file, room);
  }
  const std::string line = before + after;
  // A count and bar that are still too wide get the whole line shortened.
  return Columns(line) <= width ? line : ShortenMiddle(line, width);
}

TRunBytes::TRunBytes(std::vector<std::pair<std::string, uint64_t>> files, bool copies)
    : files_(std::move(files)), times_(copies ? 2 : 1) {
  for (const auto& file : files_) total_ += file.second;
}

const std::string& TRunBytes::Next(uint64_t written) {
  static const std::string kNone;
  if (current_ > 0 && current_ <= files_.size()) before_ += files_[current_ - 1].second;
  startedAt_ = written;
  if (current_ >= files_.size()) {
    // Past the end, `current_` sits above the list, so Done counts no current file and a later
    // Next adds nothing twice.
    current_ = files_.size() + 1;
    return kNone;
  }
  return files_[current_++].first;
}

double TRunBytes::Done(uint64_t written) const {
  // With no bytes at all the result is 0, which avoids a division by zero.
  if (total_ == 0) return 0;
  uint64_t inFile = 0;
  if (current_ > 0 && current_ <= files_.size()) {
    // Divides by `times_` because a backup copy writes each byte twice. Example: a 100-byte file
    // with copies and 150 bytes written since it started counts 75. The min caps it at the file's
    // size.
    inFile = std::min(files_[current_ - 1].second, (written - startedAt_) / times_);
  }
  return std::min(1.0, static_cast<double>(before_ + inFile) / static_cast<double>(total_));
}
