/*
 * Reads search and replacement pairs from a pair file or standard input. ReadPairFile loads the
 * whole text and hands it to ParsePairText, which goes line by line: it skips blank and comment
 * lines, checks UTF-8, splits at the first tab, resolves escapes on each side and rejects search
 * texts that can never match through SearchTextFits. Parsing stops at the first bad line, and
 * pairs added before it stay in `pairs`.
 */
#include "pair_file.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace {

// Checks that the text is well-formed UTF-8. The lead byte gives the sequence length, and every
// following byte must be a continuation byte. Lead bytes that could only start overlong two-byte
// forms get length 0.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80                 ? 1
                    : c >= 0xC2 && c <= 0xDF ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t j = 1; j < length; ++j) {
      if ((static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80) return false;
    }
    // For three- and four-byte sequences, the second byte also rules out overlong forms, UTF-16
    // surrogates and code points above U+10FFFF.
    const auto second = static_cast<unsigned char>(length > 1 ? text[i + 1] : 0);
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second > 0x8F)) {
      return false;
    }
    i += length;
  }
  return true;
}

// The text of one side of a pair with its escapes resolved; false for an
// unknown escape or a backslash at the end.
bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A backslash as the last byte has nothing to escape, so it is an error.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      case '#':  // a search text that starts with "#", which would make a comment
        out += '#';
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

bool ParsePairText(std::string_view text, const std::string& source, TPairs& pairs, std::string& error) {
  // A mark that some editors put first ("UTF-8 mit BOM") is not text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Counts every line, including skipped ones, so that errors name the line as an editor shows it.
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Without a final newline, `end` is the text size and `start` moves past it, which ends the
    // loop. A final newline adds no empty line.
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = "Zeile " + std::to_string(number) + " von " + source;
    // Only spaces make a line blank. A line of tabs goes on to the checks and fails as an empty
    // search text.
    if (line.find_first_not_of(' ') == std::string_view::npos || line.front() == '#') continue;
    if (!IsUtf8(line)) {
      error = where + ": kein gültiges UTF-8";
      return false;
    }
    // Only the first tab separates the two sides, so later tabs are part of the replacement.
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      error = where + ": Such- und Ersetzungstext müssen durch einen Tabulator getrennt sein";
      return false;
    }
    std::string search, replace;
    if (!Unescape(line.substr(0, tab), search) || !Unescape(line.substr(tab + 1), replace)) {
      error = where + ": unbekannte Escape-Folge (erlaubt sind \\t, \\n, \\r, \\# und \\\\)";
      return false;
    }
    if (search.empty()) {
      error = where + ": leerer Suchtext";
      return false;
    }
    if (!SearchTextFits(search, error)) {
      error = where + ": " + error;
      return false;
    }
    pairs.emplace_back(std::move(search), std::move(replace));
  }
  return true;
}

bool SearchTextFits(std::string_view search, std::string& error) {
  if (search.find_first_of("\r\n") == std::string_view::npos) return true;
  error =
      "Suchtext mit Zeilenumbruch (\\n oder \\r): er kann nie gefunden werden, denn jede Zeile wird "
      "für sich durchsucht";
  return false;
}

bool ReadPairFile(const std::string& path, TPairs& pairs, std::string& error) {
  std::string text;
  if (path == "-") {
    // Reading to the end of input is not a failure; only a bad stream is.
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      error = "Paare können nicht von der Standardeingabe gelesen werden";
      return false;
    }
    return ParsePairText(text, "der Standardeingabe", pairs, error);
  }
  // Opened in binary mode so that CRs reach the parser unchanged.
  std::ifstream in(path, std::ios::binary);
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    error = "Paardatei " + path + " kann nicht gelesen werden";
    return false;
  }
  return ParsePairText(text, path, pairs, error);
}
