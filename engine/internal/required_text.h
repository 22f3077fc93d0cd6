#pragma once

// The text that every match of a pattern holds: what lets a pass over a
// large file skip, at the speed of a substring search, the lines in which
// a pattern cannot match.

#include <cstddef>
#include <string>
#include <string_view>

/// A run of characters that every match of the regular expression `pattern`
/// holds, in one piece: the longest such run found at its top level (the
/// literal characters not inside a group, a class or under a quantifier
/// that allows none). Empty where none is known: a pattern with a top-level
/// alternative, inline options, or syntax this look does not follow. With
/// `caseless`, only ASCII characters whose only other case is ASCII count
/// (every letter but k and s, which have a non-ASCII one: U+212A, U+017F).
std::string RequiredText(std::string_view pattern, bool caseless);

/// The same for a literal search text: the text itself, or caseless, its
/// longest run of such characters.
std::string RequiredLiteral(std::string_view literal, bool caseless);

/// Finds a text of ASCII letters and other bytes in any mix of cases of its
/// letters (bytes from 0x80 on compared as they are): the first and last
/// bytes are tested 16 at a time, the rest compared where both match.
class TCaselessSearcher {
 public:
  static constexpr size_t npos = std::string_view::npos;
  /// `needle` not empty; kept by view.
  explicit TCaselessSearcher(std::string_view needle);
  /// The first occurrence in `data`[from, to), or npos.
  size_t Find(const char* data, size_t from, size_t to) const;

 private:
  bool Matches(const char* at) const;

  std::string lower_;    // the needle, its letters in lower case
  unsigned char fold0_;  // 0x20 where the first byte is a letter, else 0
  unsigned char foldN_;  // the same for the last byte
};
