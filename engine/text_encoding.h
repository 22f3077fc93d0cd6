#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// How the bytes of a file hold its text.
enum class TTextKind {
  k8Bit,     ///< 8-bit text: one byte, one character; no NUL byte
  kUtf16Le,  ///< UTF-16 with the mark FF FE
  kUtf16Be,  ///< UTF-16 with the mark FE FF
  kBinary,   ///< anything else that holds a NUL byte
};

/// The character set of 8-bit text.
enum class TCharset {
  kUtf8,         ///< valid UTF-8, ASCII included
  kWindows1252,  ///< any other 8-bit text: the code page of Windows desktops
};

/// Whether `bytes` are valid UTF-8: no overlong form, no surrogate, nothing
/// beyond U+10FFFF, no sequence cut short.
bool IsUtf8(std::string_view bytes);

/// The character of a Windows-1252 byte; the five bytes the code page
/// leaves unused stand for the C1 controls of the same number, so that
/// every byte has one and comes back as itself.
char32_t Windows1252Char(unsigned char byte);

/// Windows-1252 bytes as UTF-8.
std::string Windows1252ToUtf8(std::string_view bytes);

/// Valid UTF-8 `text` in Windows-1252, into `out`; false when one of its
/// characters has no Windows-1252 byte.
bool Utf8ToWindows1252(std::string_view text, std::string& out);

/// Appends the UTF-8 of the code point `c` (below 0x110000) to `out`.
void AppendUtf8(std::string& out, char32_t c);

/// Whether `bytes` begin with a UTF-16 byte-order mark (FF FE or FE FF).
/// Such bytes are UTF-16 text, or not text at all.
bool HasUtf16Mark(std::string_view bytes);

/// The UTF-16 kind of `bytes`, or k8Bit when they are not UTF-16 text: a
/// byte-order mark, an even length, every surrogate paired and no U+0000.
TTextKind Utf16Kind(std::string_view bytes);

/// The text of valid UTF-16 bytes of `kind` (mark included) in UTF-8.
std::string Utf16ToUtf8(std::string_view bytes, TTextKind kind);

/// Turns UTF-8 text into UTF-16 of one byte order. Text may come in pieces
/// split anywhere; a sequence that is not valid UTF-8 becomes U+FFFD.
class TUtf16Encoder {
 public:
  explicit TUtf16Encoder(TTextKind kind) : bigEndian_(kind == TTextKind::kUtf16Be) {}

  /// The byte-order mark.
  std::string_view Mark() const { return bigEndian_ ? std::string_view("\xFE\xFF", 2) : "\xFF\xFE"; }
  /// Appends the UTF-16 of `utf8` to `out`; an unfinished sequence at the
  /// end waits for the next piece.
  void Encode(std::string_view utf8, std::string& out);
  /// Ends the text: a sequence still waiting becomes U+FFFD.
  void Finish(std::string& out);
  /// The number of UTF-16 bytes that `utf8`, whole, becomes.
  static size_t EncodedSize(std::string_view utf8);

 private:
  void Unit(char16_t unit, std::string& out) const;
  void Code(char32_t code, std::string& out) const;
  void EncodeWhole(std::string_view utf8, std::string& out, size_t& used) const;

  bool bigEndian_;
  std::string carry_;  // the start of a sequence cut by the end of a piece
};
