#pragma once

// The line rule of the text path as plainly as it is stated, and sample
// texts, for the tests of the lines and the files made of them.

#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text_lines.h"

// The rule applied to one line as plainly as it is stated.
inline std::string ReplaceInLine(std::string line, const std::string& search, const std::string& replace,
                                 size_t* count = nullptr) {
  std::string result;
  size_t from = 0;
  for (size_t at; (at = line.find(search, from)) != std::string::npos; from = at + search.size()) {
    result += line.substr(from, at - from) + replace;
    if (count) ++*count;
  }
  return result + line.substr(from);
}

// The line rule of a file, one byte at a time.
inline std::vector<std::string> SplitPlainly(const std::string& file) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\r' || file[i] == '\n') {
      if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      open = false;
    } else {
      line += file[i];
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

// A file large enough to be mapped rather than read, with every kind of
// line end, empty lines, and lines that match the pairs below.
inline std::string LargeText(size_t lines, const char* lineEnd = nullptr) {
  const char* ends[] = {"\r\n", "\n", "\r", "\n\r"};
  std::string text;
  for (size_t i = 0; i < lines; ++i) {
    text += i % 7 == 0 ? "" : i % 3 == 0 ? "alt und alt" : "eine Zeile mit etwas Text " + std::to_string(i);
    text += lineEnd ? lineEnd : ends[i % 4];
  }
  return text + "offenes Ende alt";
}

inline std::string Image(const TLines& lines) {
  std::string image;
  for (std::string_view line : lines) image.append(line).append("\r\n");
  return image;
}

using TPairs = std::vector<std::pair<std::string, std::string>>;

inline TLines Replaced(TLines lines, const TPairs& pairs) {
  for (const auto& [search, replace] : pairs) lines.ReplaceAll(search, replace);
  return lines;
}

// Texts of a few short lines from a small alphabet, so that pairs match
// often; every fourth one has CR LF only. Some have the lengths around the
// widths of the vector loops, and a few are long enough for the side
// thread to take blocks.
inline std::string RandomText(std::mt19937& random, size_t round) {
  static const size_t kWidths[] = {15, 16, 17, 31, 32, 33, 63, 64, 65};
  const size_t length = round % 50 == 1  ? 2000 + random() % 6000
                        : round % 3 == 0 ? kWidths[random() % 9]
                                         : random() % 40;
  const bool crLfOnly = round % 4 == 0;
  std::string text;
  while (text.size() < length) {
    const unsigned pick = random() % 8;
    if (pick < 5) {
      text += "aab"[pick % 3];
    } else if (crLfOnly || pick == 5) {
      text += "\r\n";
    } else {
      text += pick == 6 ? '\n' : '\r';
    }
  }
  if (crLfOnly && !text.empty() && text.back() == '\r') text += '\n';
  if (text.size() > length && !crLfOnly) text.resize(length);
  return text;
}

inline TPairs RandomPairs(std::mt19937& random) {
  const std::string alphabet = "aab\r\n";
  auto piece = [&](size_t maxLength) {
    std::string s(random() % (maxLength + 1), ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  TPairs pairs;
  for (size_t n = random() % 4; n > 0; --n) {
    std::string search = piece(3);
    if (search.empty()) search = "a";
    pairs.emplace_back(search, piece(4));
  }
  return pairs;
}
