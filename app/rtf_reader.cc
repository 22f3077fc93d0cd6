/*
 * Turns RTF bytes into paragraphs of formatted runs in one forward pass. TReader keeps the current
 * character state, pushes a copy of it on each '{' and restores it on '}', so formatting and skip
 * flags end with their group. Control sequences go through ControlAt to ControlWordAt or
 * HexByteAt, and every visible character goes through Text. Text counts off Unicode fallback,
 * settles pending surrogate halves, fills colour table entries and extends the last run while the
 * format stays the same. A new paragraph opens for each "\par" outside skipped destinations.
 */
#include "rtf_reader.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "text_encoding.h"

namespace {

struct TState {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int halfPoints = 0;
  int color = 0;        // index into the colour table; 0 = automatic
  int unicodeSkip = 1;  // characters of fallback after "\uN"
  bool skip = false;    // inside a destination that shows nothing
  bool colorTable = false;
};

struct TColor {
  int red = 0, green = 0, blue = 0;
};

// A Windows-1252 byte of the text; the five bytes the code page leaves
// unused show as the replacement character.
char32_t FromCp1252(unsigned char byte) {
  const char32_t c = Windows1252Char(byte);
  return c >= 0x80 && c < 0xA0 ? 0xFFFD : c;
}

// Only consulted for the first control word of a group, so "{\fonttbl" is skipped but a "\fonttbl"
// in the middle of a group is not.
bool IsSkippedDestination(std::string_view word) {
  static const std::string_view kSkipped[] = {
      "fonttbl",      "stylesheet",        "info",       "pict",      "header",
      "headerl",      "headerr",           "headerf",    "footer",    "footerl",
      "footerr",      "footerf",           "footnote",   "fldinst",   "object",
      "listtable",    "rsidtbl",           "generator",  "themedata", "colorschememapping",
      "latentstyles", "datastore",         "xmlnstbl",   "filetbl",   "revtbl",
      "pgdsctbl",     "listoverridetable", "nonshppict", "shp",       "bkmkstart",
      "bkmkend",      "annotation",        "atnid",      "atnauthor", "comment"};
  return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

class TReader {
 public:
  // One empty paragraph exists from the start, so Text can always append to paragraphs_.back().
  explicit TReader(std::string_view rtf) : rtf_(rtf) { paragraphs_.emplace_back(); }

  std::vector<TRtfParagraph> Read() {
    size_t i = 0;
    const size_t n = rtf_.size();
    while (i < n) {
      const char c = rtf_[i];
      if (c == '{') {
        // A copy of the state is pushed; whatever the group changes is undone at its '}'.
        stack_.push_back(state_);
        groupStart_ = true;
        ++i;
        continue;
      }
      if (c == '}') {
        // An unmatched '}' leaves the state as it is.
        if (!stack_.empty()) {
          state_ = stack_.back();
          stack_.pop_back();
        }
        // Pending fallback characters do not carry past the end of their group.
        fallback_ = 0;
        groupStart_ = false;
        ++i;
        continue;
      }
      if (c == '\\') {
        i = ControlAt(i);
        continue;
      }
      groupStart_ = false;
      // Raw CR and LF in RTF are layout only, not text.
      if (c != '\r' && c != '\n') Text(FromCp1252(static_cast<unsigned char>(c)));
      ++i;
    }
    // Drops the empty paragraph opened by a final "\par" but keeps a lone one, so "a\par" gives
    // one paragraph and an empty input gives one empty paragraph.
    if (paragraphs_.size() > 1 && paragraphs_.back().runs.empty()) paragraphs_.pop_back();
    return std::move(paragraphs_);
  }

 private:
  // Reads the control sequence at `i` and returns the position after it.
  size_t ControlAt(size_t i) {
    const size_t n = rtf_.size();
    // groupStart_ is cleared before dispatch, so only the first control of a group can open a
    // destination.
    const bool atGroupStart = groupStart_;
    groupStart_ = false;
    // A backslash as the very last byte ends reading.
    if (i + 1 >= n) return n;
    const char d = rtf_[i + 1];
    if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')) return ControlWordAt(i, atGroupStart);
    if (d == '\'') return HexByteAt(i);
    switch (d) {
      case '\\':
      case '{':
      case '}':
        Text(static_cast<unsigned char>(d));
        break;
      case '~':
        Text(0x00A0);
        break;
      case '_':
        Text('-');
        break;
      case '*':
        // "\*" marks the rest of the group as skipped; the flag ends with the group's state at
        // '}'.
        state_.skip = true;
        break;
      case '\r':
      case '\n':
        // A backslash followed by a line break acts as "\par".
        Word("par", false, 0, false);
        break;
      default:
        break;
    }
    return i + 2;
  }

  // A control word with its parameter at `i`; the position after it.
  size_t ControlWordAt(size_t i, bool atGroupStart) {
    const size_t n = rtf_.size();
    size_t j = i + 1;
    // At most 32 letters are taken as the word.
    while (j < n && j - i <= 32 && ((rtf_[j] >= 'a' && rtf_[j] <= 'z') || (rtf_[j] >= 'A' && rtf_[j] <= 'Z')))
      ++j;
    const std::string_view word = rtf_.substr(i + 1, j - i - 1);
    bool hasParameter = false;
    bool negative = false;
    int64_t parameter = 0;
    if (j < n && rtf_[j] == '-') {
      negative = true;
      ++j;
    }
    for (int digits = 0; j < n && rtf_[j] >= '0' && rtf_[j] <= '9'; ++j, ++digits) {
      // Digits past the tenth are consumed but ignored, so the int64 cannot overflow; the value is
      // then clamped to int.
      if (digits < 10) parameter = parameter * 10 + (rtf_[j] - '0');
      hasParameter = true;
    }
    if (negative) parameter = -parameter;
    // A single space after a control word is its delimiter and is not text.
    if (j < n && rtf_[j] == ' ') ++j;
    Word(word, hasParameter, static_cast<int>(std::clamp<int64_t>(parameter, -2147483647, 2147483647)),
         atGroupStart);
    return j;
  }

  // "\'hh" at `i`: a Windows-1252 byte; the position after it.
  size_t HexByteAt(size_t i) {
    const size_t n = rtf_.size();
    int value = 0;
    int digits = 0;
    // Reads up to two hex digits, so "\'e9" gives byte 0xE9. "\'zz" emits nothing and skips just
    // "\'".
    for (size_t j = i + 2; j < n && digits < 2; ++j, ++digits) {
      const char h = rtf_[j];
      const int v = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
      if (v < 0) break;
      value = value * 16 + v;
    }
    if (digits > 0) Text(FromCp1252(static_cast<unsigned char>(value)));
    return i + 2 + static_cast<size_t>(digits);
  }

  void Word(std::string_view word, bool hasParameter, int parameter, bool atGroupStart) {
    if (atGroupStart && IsSkippedDestination(word)) {
      state_.skip = true;
      return;
    }
    // The colour table restarts with an entry for index 0 (automatic); each ';' in Text opens the
    // next one. "{\colortbl;\red255\green0\blue0;}" makes index 1 red.
    if (word == "colortbl") {
      state_.colorTable = true;
      state_.skip = true;
      colors_.clear();
      colors_.emplace_back();
      return;
    }
    // Inside the colour table, only red, green and blue words count.
    if (state_.colorTable) {
      if (word == "red") colors_.back().red = parameter;
      if (word == "green") colors_.back().green = parameter;
      if (word == "blue") colors_.back().blue = parameter;
      return;
    }
    if (const char32_t symbol = SymbolOf(word)) return Text(symbol);
    // "\b" and "\b1" turn bold on and "\b0" turns it off; the same holds for italic and underline.
    const bool on = !hasParameter || parameter != 0;
    if (word == "par") {
      // A "\par" inside a skipped destination opens no paragraph.
      if (!state_.skip) paragraphs_.emplace_back();
    } else if (word == "b") {
      state_.bold = on;
    } else if (word == "i") {
      state_.italic = on;
    } else if (word == "ul") {
      state_.underline = on;
    } else if (word == "ulnone") {
      state_.underline = false;
    } else if (word == "plain") {
      state_.bold = state_.italic = state_.underline = false;
      state_.halfPoints = 0;
      state_.color = 0;
    } else if (word == "fs") {
      // A size of 1 to 3276 half points is taken; anything else means the default size.
      state_.halfPoints = hasParameter && parameter > 0 && parameter < 3277 ? parameter : 0;
    } else if (word == "cf") {
      // Any index is stored here; Text uses it only if it lies inside the table.
      state_.color = parameter;
    } else if (word == "uc") {
      // Fallback counts outside 0 to 15 fall back to 1.
      state_.unicodeSkip = hasParameter && parameter >= 0 && parameter < 16 ? parameter : 1;
    } else if (word == "u") {
      Unicode(parameter);
    }
  }

  // The character a control word stands for, or 0.
  static char32_t SymbolOf(std::string_view word) {
    static const std::pair<std::string_view, char32_t> kSymbols[] = {
        {"line", 0x2028},   {"tab", '\t'},         {"emdash", 0x2014},
        {"endash", 0x2013}, {"bullet", 0x2022},    {"lquote", 0x2018},
        {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
    };
    for (const auto& [name, symbol] : kSymbols) {
      if (name == word) return symbol;
    }
    return 0;
  }

  // "\uN": the character N (negative: N + 65536), a pair of halves for one
  // beyond U+FFFF; its fallback characters are skipped.
  void Unicode(int parameter) {
    const int code = parameter < 0 ? parameter + 65536 : parameter;
    fallback_ = 0;
    if (code >= 0xD800 && code <= 0xDBFF) {
      // The first half of a character beyond U+FFFF: it waits for the
      // second, which comes as the next "\uN".
      if (highSurrogate_ != 0) {
        // A first half already waiting never got its second, so it becomes U+FFFD.
        highSurrogate_ = 0;
        Text(0xFFFD);
      }
      highSurrogate_ = static_cast<char32_t>(code);
    } else if (code >= 0xDC00 && code <= 0xDFFF && highSurrogate_ != 0) {
      const char32_t high = highSurrogate_;
      highSurrogate_ = 0;
      Text(0x10000 + ((high - 0xD800) << 10) + (static_cast<char32_t>(code) - 0xDC00));
    } else {
      // Code 0, a lone second half, or anything beyond U+10FFFF becomes U+FFFD.
      Text(code > 0 && code < 0x110000 && !(code >= 0xDC00 && code <= 0xDFFF) ? static_cast<char32_t>(code)
                                                                              : 0xFFFD);
    }
    // Set after the character is output, so the next unicodeSkip characters are dropped; these
    // include hex bytes and control symbols.
    fallback_ = state_.unicodeSkip;
  }

  void Text(char32_t c) {
    // Fallback is checked before the waiting first half, so the fallback of a first half does not
    // cancel the wait for its second.
    if (fallback_ > 0) {  // the fallback of "\uN", skipped
      --fallback_;
      return;
    }
    if (highSurrogate_ != 0) {  // a first half without its second
      highSurrogate_ = 0;
      Text(0xFFFD);
    }
    if (state_.colorTable) {
      // In the colour table, only ';' matters: it opens the next entry.
      if (c == ';') colors_.emplace_back();
      return;
    }
    if (state_.skip) return;
    TRtfRun format;
    format.bold = state_.bold;
    format.italic = state_.italic;
    format.underline = state_.underline;
    format.halfPoints = state_.halfPoints;
    // Index 0, or one outside the table, leaves the run without a colour.
    if (state_.color > 0 && static_cast<size_t>(state_.color) < colors_.size()) {
      format.hasColor = true;
      format.red = colors_[state_.color].red;
      format.green = colors_[state_.color].green;
      format.blue = colors_[state_.color].blue;
    }
    std::vector<TRtfRun>& runs = paragraphs_.back().runs;
    // A character in the same format extends the last run; otherwise a new run starts.
    if (runs.empty() || !runs.back().SameFormat(format)) runs.push_back(format);
    AppendUtf8(runs.back().text, c);
  }

  std::string_view rtf_;
  std::vector<TRtfParagraph> paragraphs_;
  std::vector<TState> stack_;
  std::vector<TColor> colors_;
  TState state_;
  bool groupStart_ = false;
  int fallback_ = 0;
  char32_t highSurrogate_ = 0;
};

}  // namespace

std::vector<TRtfParagraph> ReadRtf(std::string_view rtf) { return TReader(rtf).Read(); }
