#pragma once

// The interface of a rewriter of lines: what applies patterns to a text.

#include <cstddef>
#include <string>
#include <string_view>

class TByteBuffer;

/// Rewrites the lines of a text one at a time (the pairs of a run that
/// searches with patterns): TLines::Rewrite. One object serves one text at
/// a time.
class TLineRewriter {
 public:
  static constexpr size_t npos = std::string_view::npos;
  virtual ~TLineRewriter() = default;
  /// Starts a pass over `text` (lines with their line ends).
  virtual void Begin(std::string_view text) = 0;
  /// A place in the text at or after `from` (a line start) such that no
  /// line ending before it is changed; npos when no later line is.
  virtual size_t NextCandidate(size_t from) = 0;
  /// The replacements made in one line (its text without its line end),
  /// the line as it becomes put into `out`; 0 when nothing matched.
  virtual size_t Rewrite(std::string_view line, std::string& out) = 0;
  /// Rewrites the whole text at once into `out`, where this rewriter can
  /// (every search a plain text without line ends, no line end brought in):
  /// false where it cannot. Else `count` gets the replacements and
  /// `changed` whether `out` holds the new text (else it stays as it is).
  virtual bool RewriteText(std::string_view text, TByteBuffer& out, bool& changed, size_t& count) = 0;
  /// Whether a replacement may bring a CR or an LF into a line.
  virtual bool BringsLineEnds() const = 0;
  /// Whether, since Begin, a line was left as it was because the file's
  /// character set cannot hold its replacement.
  virtual bool Unwritable() const = 0;
};
