#pragma once

// A pair of a run that searches with patterns, compiled: what the compiling
// and the rewriter of each file's lines share.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TCodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using TCode = std::unique_ptr<pcre2_code, TCodeFree>;
// A piece of a replacement: its own text, or what a group matched.
struct TPiece {
  std::string text;
  int group = -1;
};

enum class TKind {
  kRegex,     // matched by PCRE2
  kLiteral,   // a plain text: found as bytes
  kCaseless,  // ASCII letters whose only other case is ASCII, and other ASCII: found folded
};

/// A pair of a run that searches with patterns, as compiled.
struct TCompiledPair {
  int number = 0;  // from 1
  std::string search;
  TKind kind = TKind::kRegex;
  TCode code;
  std::vector<TPiece> replace;
  std::string required;  // every match holds it (in one case or another where caseless); may be empty
  bool requiredCaseless = false;
};

/// The German reason of the PCRE2 error `code`.
std::string PatternErrorReason(int code);

/// `text` in double quotes.
inline std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }
