#pragma once

#include <string>
#include <string_view>
#include <vector>

/// A piece of text with one formatting.
struct TRtfRun {
  std::string text;  // UTF-8; "\t" for a tab, U+2028 for a line break
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int halfPoints = 0;  // font size in half points; 0 = the default size
  bool hasColor = false;
  int red = 0, green = 0, blue = 0;

  bool SameFormat(const TRtfRun& other) const {
    return bold == other.bold && italic == other.italic && underline == other.underline &&
           halfPoints == other.halfPoints && hasColor == other.hasColor && red == other.red &&
           green == other.green && blue == other.blue;
  }
};

struct TRtfParagraph {
  std::vector<TRtfRun> runs;
};

/// Reads the text of an RTF file with its paragraphs, bold, italic,
/// underline, font sizes and colours. "\'hh" is a Windows-1252 byte, "\uN"
/// a Unicode character whose fallback is skipped; font tables, style sheets,
/// pictures, "{\*...}" and other destinations are left out. Malformed input
/// gives whatever text could be read, never an error; the work is linear in
/// the size of the input.
std::vector<TRtfParagraph> ReadRtf(std::string_view rtf);
