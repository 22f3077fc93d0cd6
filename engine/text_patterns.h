#pragma once

// Search texts as patterns: regular expressions with captures, and search
// that ignores case or takes whole words only. Matched line by line, as
// plain search texts are.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pair_list.h"
#include "text_encoding.h"
#include "text_lines.h"

struct TCompiledPair;

/// How the search texts of a run are taken.
struct TPatternOptions {
  /// Each search text is a regular expression (PCRE2, the syntax of Perl
  /// and `grep -P`), and its replacement may hold $1, ${1}, $name,
  /// ${name} for what a group matched ($0: the whole match) and $$ for a
  /// dollar sign.
  bool regex = false;
  /// Letters match in every case, by Unicode's case folding: "müller"
  /// finds "MÜLLER".
  bool ignoreCase = false;
  /// A match counts only where no letter, digit or underscore stands right
  /// before or after it (umlauts and ß are letters).
  bool word = false;

  bool Any() const { return regex || ignoreCase || word; }
};

/// The pairs of a run, compiled as patterns once for all its files. Every
/// match lies within one line; pairs apply in order, each to the line as
/// the pairs before it left it, and what a replacement brings in is not
/// searched again by its own pair.
class TPatternPairs : public std::enable_shared_from_this<TPatternPairs> {
 public:
  /// Compiles `pairs` as `options` say. Null, with the German error naming
  /// the pair (and the character where the pattern goes wrong) in `error`,
  /// for a search text that is no valid regular expression or a
  /// replacement that names a group the search text does not have.
  static std::shared_ptr<const TPatternPairs> Compile(const TPairList& pairs, const TPatternOptions& options,
                                                      std::string& error);
  /// Whether `pairs` taken as `options` say are plain texts after all (a
  /// regular expression without special characters, a replacement without
  /// groups, neither case nor words ignored): then `literal` holds them as
  /// plain pairs ($$ as $), for the plain search.
  static bool AsPlainPairs(const TPairList& pairs, const TPatternOptions& options, TPairList& literal);

  ~TPatternPairs();
  TPatternPairs(const TPatternPairs&) = delete;
  TPatternPairs& operator=(const TPatternPairs&) = delete;

  /// The rewriter of the lines of one file in `charset` (it holds these
  /// pairs) (Windows-1252
  /// lines are matched as the characters they stand for). With `lineEnd`,
  /// each line break in a replacement's own text becomes it. A line where
  /// a pattern needs more steps than a search may take throws TFileError
  /// naming the pair and `shown`.
  std::shared_ptr<TLineRewriter> ForFile(TCharset charset, std::string_view lineEnd,
                                         std::string_view shown) const;
  /// Whether Windows-1252 can hold the own text of every replacement.
  bool FitWindows1252() const;

 private:
  TPatternPairs();
  std::vector<std::unique_ptr<TCompiledPair>> pairs_;
};
