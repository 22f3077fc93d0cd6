#pragma once

// The line rule of the text path as plainly as it is stated, and sample
// texts, for the tests of the lines and the files made of them.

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
