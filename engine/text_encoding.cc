/*
 * Detects and converts text encodings: it checks UTF-8, converts Windows-1252 to and from UTF-8,
 * and turns UTF-16 with a byte-order mark into UTF-8. TUtf16Encoder writes UTF-8 as UTF-16 piece
 * by piece. DecodeUtf8 is the single decoder behind the check, the Windows-1252 conversion and the
 * encoder, so all three agree on what is valid. The encoder keeps a sequence cut at a piece's end
 * in carry_ until the next Encode or Finish.
 */
#include "text_encoding.h"

#include <algorithm>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Example: bytes 0x41 0x00 give 0x0041 little-endian and 0x4100 big-endian; two bytes must exist
// at `pos`.
char16_t UnitAt(std::string_view bytes, size_t pos, bool bigEndian) {
  const auto first = static_cast<unsigned char>(bytes[pos]);
  const auto second = static_cast<unsigned char>(bytes[pos + 1]);
  return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
}

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Reads one UTF-8 sequence at the start of `text`: its length, with the
// code in `code`; -1 when the first byte starts no valid sequence; 0 when
// the text ends inside a sequence that may still turn out valid.
int DecodeUtf8(std::string_view text, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  int length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  // Four leads narrow the second byte: 0xE0 and 0xF0 raise `low` against overlong forms, and 0xED
  // and 0xF4 lower `high`, the latter capping codes at 0x10FFFF. Leads 0x80 to 0xC1 and above 0xF4
  // give -1.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  // Example: C3 A9 gives (0xC3 & 0x1F) << 6 | 0x29 = 0xE9, length 2.
  for (int i = 1; i < length; ++i) {
    if (static_cast<size_t>(i) >= text.size()) return 0;
    const auto next = static_cast<unsigned char>(text[i]);
    if (i == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80) return -1;
    code = (code << 6) | (next & 0x3F);
  }
  return length;
}

// Windows-1252 bytes 0x80 to 0x9F; the other bytes are Latin-1.
const char32_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The length of the run of ASCII bytes at the start of `bytes`, found 16 at a time.
size_t AsciiPrefix(std::string_view bytes) {
  size_t pos = 0;
#if defined(__SSE2__)
  for (; pos + 16 <= bytes.size(); pos += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + pos));
    if (_mm_movemask_epi8(block) != 0) break;
  }
#endif
  while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
  return pos;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  // ASCII runs are skipped in bulk. A text that ends inside a sequence (0) fails like an invalid
  // one. An empty text passes.
  for (size_t pos = AsciiPrefix(bytes); pos < bytes.size();) {
    char32_t code = 0;
    const int length = DecodeUtf8(bytes.substr(pos), code);
    if (length <= 0) return false;
    pos += static_cast<size_t>(length);
    if (length == 1) pos += AsciiPrefix(bytes.substr(pos));
  }
  return true;
}

char32_t Windows1252Char(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 8);
  for (char byte : bytes) AppendUtf8(text, Windows1252Char(static_cast<unsigned char>(byte)));
  return text;
}

bool Utf8ToWindows1252(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t code = 0;
    const int length = DecodeUtf8(text.substr(pos), code);
    // On failure `out` keeps the bytes converted so far.
    if (length <= 0) return false;
    pos += static_cast<size_t>(length);
    // Codes below 0x80 and 0xA0 to 0xFF are their own byte. Any other code must be in the table,
    // and its byte is 0x80 plus the index.
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
      out += static_cast<char>(code);
      continue;
    }
    const char32_t* high = std::find(std::begin(kWindows1252High), std::end(kWindows1252High), code);
    if (high == std::end(kWindows1252High)) return false;
    out += static_cast<char>(0x80 + (high - std::begin(kWindows1252High)));
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool HasUtf16Mark(std::string_view bytes) {
  return bytes.size() >= 2 &&
         ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

TTextKind Utf16Kind(std::string_view bytes) {
  // Only an even length that starts with a byte-order mark counts: 0xFF 0xFE is little-endian and
  // 0xFE 0xFF is big-endian.
  if (bytes.size() < 2 || bytes.size() % 2 != 0) return TTextKind::k8Bit;
  bool bigEndian;
  if (bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    bigEndian = false;
  } else if (bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    bigEndian = true;
  } else {
    return TTextKind::k8Bit;
  }
  for (size_t pos = 2; pos < bytes.size(); pos += 2) {
    const char16_t unit = UnitAt(bytes, pos, bigEndian);
    // A zero unit, a lone low surrogate, or a high one not followed by a low one makes this 8-bit
    // text; a valid pair is stepped over by both pos += 2.
    if (unit == 0 || IsLow(unit)) return TTextKind::k8Bit;
    if (IsHigh(unit)) {
      pos += 2;
      if (pos >= bytes.size() || !IsLow(UnitAt(bytes, pos, bigEndian))) return TTextKind::k8Bit;
    }
  }
  return bigEndian ? TTextKind::kUtf16Be : TTextKind::kUtf16Le;
}

std::string Utf16ToUtf8(std::string_view bytes, TTextKind kind) {
  const bool bigEndian = kind == TTextKind::kUtf16Be;
  std::string text;
  text.reserve(bytes.size() / 2 * 3);
  for (size_t pos = 2; pos + 1 < bytes.size(); pos += 2) {
    char32_t code = UnitAt(bytes, pos, bigEndian);
    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high unit without two
    // more bytes after it is written as it stands.
    if (IsHigh(static_cast<char16_t>(code)) && pos + 3 < bytes.size()) {
      pos += 2;
      code = 0x10000 + ((code - 0xD800) << 10) + (UnitAt(bytes, pos, bigEndian) - 0xDC00);
    }
    AppendUtf8(text, code);
  }
  return text;
}

void TUtf16Encoder::Unit(char16_t unit, std::string& out) const {
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  out += bigEndian_ ? high : low;
  out += bigEndian_ ? low : high;
}

void TUtf16Encoder::Code(char32_t code, std::string& out) const {
  // Example: 0x1F600 less 0x10000 is 0xF600, giving the units 0xD800 + 0x3D and 0xDC00 + 0x200.
  if (code < 0x10000) return Unit(static_cast<char16_t>(code), out);
  code -= 0x10000;
  Unit(static_cast<char16_t>(0xD800 + (code >> 10)), out);
  Unit(static_cast<char16_t>(0xDC00 + (code & 0x3FF)), out);
}

void TUtf16Encoder::EncodeWhole(std::string_view utf8, std::string& out, size_t& used) const {
  used = 0;
  // An invalid byte becomes one U+FFFD. The loop stops at a sequence the text ends inside, and
  // `used` marks where that tail starts.
  while (used < utf8.size()) {
    char32_t code = 0;
    const int length = DecodeUtf8(utf8.substr(used), code);
    if (length == 0) return;  // unfinished: left for the next piece
    if (length < 0) {
      Code(0xFFFD, out);
      ++used;
    } else {
      Code(code, out);
      used += static_cast<size_t>(length);
    }
  }
}

void TUtf16Encoder::Encode(std::string_view utf8, std::string& out) {
  out.reserve(out.size() + 2 * utf8.size());
  size_t used = 0;
  if (!carry_.empty()) {
    // Complete the cut sequence with at most three bytes of this piece.
    const size_t take = utf8.size() < 3 ? utf8.size() : 3;
    std::string joined = carry_ + std::string(utf8.substr(0, take));
    EncodeWhole(joined, out, used);
    if (used < carry_.size()) {  // still unfinished: the piece was tiny
      carry_ = joined.substr(used);
      return;
    }
    // Example: carry_ E2 82 with the piece AC 61 62 63: `joined` is five bytes, all of them
    // encoded, and 5 - 2 = 3, so the piece resumes at 63.
    used -= carry_.size();
    carry_.clear();
  }
  size_t rest = 0;
  EncodeWhole(utf8.substr(used), out, rest);
  carry_ = std::string(utf8.substr(used + rest));
}

void TUtf16Encoder::Finish(std::string& out) {
  // Each byte of a sequence cut off by the end of the text becomes one U+FFFD.
  for (size_t i = 0; i < carry_.size(); ++i) Code(0xFFFD, out);
  carry_.clear();
}

size_t TUtf16Encoder::EncodedSize(std::string_view utf8) {
  size_t size = 0;
  for (size_t used = 0; used < utf8.size();) {
    char32_t code = 0;
    const int length = DecodeUtf8(utf8.substr(used), code);
    // Counts as EncodeWhole and Finish write: an invalid or cut byte is a 2-byte U+FFFD, and codes
    // from 0x10000 take 4 bytes.
    if (length <= 0) {
      size += 2;
      ++used;
    } else {
      size += code < 0x10000 ? 2 : 4;
      used += static_cast<size_t>(length);
    }
  }
  return size;
}
