/*
 * Compiles search and replace pairs into PCRE2 patterns and makes German messages for the ones
 * that fail. Compile escapes plain search text or checks a regular expression, optionally wraps it
 * in word bounds and JIT-compiles it. It then splits the replacement into literal pieces and group
 * numbers and sorts each pair as literal, caseless or pattern, with a required text for the last.
 * AsPlainPairs tries to express the whole list as literal pairs that need no pattern. ForFile
 * gives the compiled pairs to a rewriter for one file, which keeps them alive; FitWindows1252
 * checks that literal replacements can be written in that code page.
 */
#include "text_patterns.h"

#include <map>
#include <utility>

#include "pattern_pair.h"
#include "pattern_rewriter.h"
#include "required_text.h"

namespace {

constexpr size_t npos = std::string_view::npos;

}  // namespace

// The German reasons of the compile errors a user meets most.
std::string PatternErrorReason(int code) {
  // Codes outside this table fall back to PCRE2's own message, and where even that cannot be had,
  // to "Fehler" and the number.
  static const std::map<int, const char*> kReasons = {
      {101, "\\ am Ende des Ausdrucks"},
      {103, "unbekanntes Zeichen nach \\"},
      {104, "Zahlen im {}-Quantor in falscher Reihenfolge"},
      {105, "Zahl im {}-Quantor zu groß"},
      {106, "schließende ] der Zeichenklasse fehlt"},
      {108, "Bereich der Zeichenklasse in falscher Reihenfolge"},
      {109, "Quantor ohne etwas, das er wiederholen kann"},
      {114, "schließende Klammer fehlt"},
      {115, "Bezug auf eine Gruppe, die es nicht gibt"},
      {122, "schließende Klammer ohne öffnende"},
      {125, "Rückschau (?<= oder (?<! mit veränderlicher Länge"},
      {143, "zwei Gruppen mit demselben Namen"},
  };
  const auto known = kReasons.find(code);
  if (known != kReasons.end()) return known->second;
  PCRE2_UCHAR text[256];
  // A negative result means PCRE2 has no message for the code or the 256 units are too few.
  if (pcre2_get_error_message(code, text, sizeof text) < 0) return "Fehler " + std::to_string(code);
  return reinterpret_cast<const char*>(text);
}

namespace {

// The character (from 1) at byte `offset` of UTF-8 `text`.
size_t CharacterAt(std::string_view text, size_t offset) {
  // Counts every byte before `offset` that is not a continuation byte (10xxxxxx). Example: "äb" is
  // C3 A4 62; offset 2 counts C3 only, so n is 2, the "b". An offset past the end is cut to the
  // text's length.
  size_t n = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string Groups(uint32_t count) {
  if (count == 0) return "keine Gruppe";
  return count == 1 ? "eine Gruppe" : std::to_string(count) + " Gruppen";
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  // An empty text is not all digits.
  return !s.empty();
}

// The pieces of replacement `text`: $1, ${1}, $name, ${name} name a group,
// $$ is a dollar sign, a $ before anything else stands for itself. `group`
// gives the number of a group by its name or digits, or -1 where there is
// none; `groups` says how many the search text has. False with the reason
// in `why`.
template <typename Group>
bool ParseReplacement(std::string_view text, Group group, const std::string& groups, std::vector<TPiece>& out,
                      std::string& why) {
  // Literal text collected between group references; it is flushed as its own piece before each
  // group.
  std::string own;
  for (size_t i = 0; i < text.size();) {
    // A $ as the last character stays literal.
    if (text[i] != '$' || i + 1 >= text.size()) {
      own += text[i++];
      continue;
    }
    const char next = text[i + 1];
    std::string name;
    size_t behind = 0;
    if (next == '$') {
      own += '$';
      i += 2;
      continue;
    }
    if (next == '{') {
      // Everything up to the next } is the name, so "${}" gives an empty name, which `group` then
      // judges.
      const size_t close = text.find('}', i + 2);
      if (close == npos) {
        why = "\"${\" ohne \"}\" ($$ steht für ein Dollarzeichen)";
        return false;
      }
      name = std::string(text.substr(i + 2, close - i - 2));
      behind = close + 1;
    } else if (IsNameChar(next)) {
      behind = i + 1;
      while (behind < text.size() && IsNameChar(text[behind])) ++behind;
      name = std::string(text.substr(i + 1, behind - i - 1));
    } else {
      own += text[i++];
      continue;
    }
    const int number = group(name);
    if (number < 0) {
      why = "Gruppe \"" + name + "\" gibt es im Suchtext nicht (" + groups + ")";
      size_t digits = 0;
      while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
      // Adds a hint only for the unbraced form whose name starts with digits and goes on: "$1a"
      // with no group "1a" suggests "${1}a".
      if (digits > 0 && digits < name.size() && next != '{') {
        why += "; Gruppe " + name.substr(0, digits) + " und dann \"" + name.substr(digits) +
               "\" schreibt ${" + name.substr(0, digits) + "}" + name.substr(digits);
      }
      return false;
    }
    if (!own.empty()) out.push_back({std::exchange(own, {}), -1});
    out.push_back({{}, number});
    i = behind;
  }
  // An empty replacement yields one empty literal piece, so `out` is never empty; a text ending in
  // a group gets no empty piece after it.
  if (!own.empty() || out.empty()) out.push_back({std::move(own), -1});
  return true;
}

// Whether `pattern` means itself: no character with a meaning.
bool PlainRegex(std::string_view pattern) { return pattern.find_first_of("\\^$.|?*+()[]{}") == npos; }

// `text` as a pattern that matches it.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // ASCII letters and digits are kept ((u | 0x20) folds A–Z onto a–z), every other ASCII byte
    // gets a backslash, and bytes from 0x80 on pass as they are. Example: "a.b" becomes "a\.b".
    const bool alnum = (u >= 0x30 && u <= 0x39) || ((u | 0x20) >= 0x61 && (u | 0x20) <= 0x7A);
    if (u < 0x80 && !alnum) out += '\\';
    out += c;
  }
  return out;
}

// Compiles `pattern`; null with the error's code and place where it fails.
TCode CompileCode(std::string_view pattern, bool caseless, int& error, size_t& offset) {
  // PCRE2_MATCH_INVALID_UTF lets a subject that is not valid UTF-8 be matched without an error,
  // and PCRE2_NEVER_BACKSLASH_C refuses \C in patterns.
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C;
  if (caseless) options |= PCRE2_CASELESS;
  PCRE2_SIZE at = 0;
  TCode code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &at,
                           nullptr));
  // PCRE2 gives the place in code units, which CharacterAt turns into characters.
  offset = at;
  return code;
}

}  // namespace

TPatternPairs::TPatternPairs() = default;
TPatternPairs::~TPatternPairs() = default;

bool TPatternPairs::AsPlainPairs(const TPairList& pairs, const TPatternOptions& options, TPairList& literal) {
  literal.Clear();
  // Case folding and word bounds always need a pattern, so no literal list is made.
  if (options.ignoreCase || options.word) return false;
  for (int p = 0; p < pairs.Count(); ++p) {
    if (!options.regex) {
      literal.Add(pairs.SearchText(p), pairs.ReplaceText(p));
      continue;
    }
    if (!PlainRegex(pairs.SearchText(p))) return false;
    std::vector<TPiece> pieces;
    std::string why;
    // The callback takes every name as group 1 and never fails, so ParseReplacement fails only on
    // "${" without "}", and any group reference gives a group piece and rejects the list; only
    // all-literal text passes, with "$$" turned into "$".
    if (!ParseReplacement(
            pairs.ReplaceText(p), [](const std::string&) { return 1; }, "", pieces, why) ||
        pieces.size() != 1 || pieces[0].group >= 0) {
      return false;
    }
    literal.Add(pairs.SearchText(p), pieces[0].text);
  }
  return true;
}

std::shared_ptr<const TPatternPairs> TPatternPairs::Compile(const TPairList& pairs,
                                                            const TPatternOptions& options,
                                                            std::string& error) {
  std::shared_ptr<TPatternPairs> compiled(new TPatternPairs());
  for (int p = 0; p < pairs.Count(); ++p) {
    auto pair = std::make_unique<TCompiledPair>();
    // Numbered from 1 for the messages.
    pair->number = p + 1;
    pair->search = pairs.SearchText(p);
    const std::string& replace = pairs.ReplaceText(p);
    const std::string which = "Suchtext " + std::to_string(p + 1) + " " + Quoted(pair->search);
    std::string pattern = options.regex ? pair->search : Escaped(pair->search);
    int code = 0;
    size_t offset = 0;
    // Plain search text is compiled only once, below, after escaping; its error then carries no
    // place.
    if (options.regex) {
      // Its errors are placed in the text as given.
      if (!CompileCode(pattern, options.ignoreCase, code, offset)) {
        error = which + ": kein gültiger regulärer Ausdruck (Zeichen " +
                std::to_string(CharacterAt(pattern, offset)) + ": " + PatternErrorReason(code) + ")";
        return nullptr;
      }
    }
    const bool plain = !options.regex || PlainRegex(pair->search);
    // The lookarounds forbid a letter, number or underscore on either side; the non-capturing
    // group keeps an alternation like "a|b" inside both bounds.
    if (options.word) pattern = "(?<![\\p{L}\\p{N}_])(?:" + pattern + ")(?![\\p{L}\\p{N}_])";
    pair->code = CompileCode(pattern, options.ignoreCase, code, offset);
    if (!pair->code) {
      error = which + ": kein gültiger regulärer Ausdruck (" + PatternErrorReason(code) + ")";
      return nullptr;
    }
    pcre2_jit_compile(pair->code.get(), PCRE2_JIT_COMPLETE);  // where JIT cannot, the interpreter matches

    // The capture count limits the numbers a replacement may name.
    uint32_t groups = 0;
    pcre2_pattern_info(pair->code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
    std::string why;
    if (!options.regex) {
      pair->replace.push_back({replace, -1});
    } else if (!ParseReplacement(
                   replace,
                   [&](const std::string& name) {
                     // With two groups, "$2" gives 2, "$0" gives 0, and "$3" gives -1; allowing no
                     // more than five digits keeps stoul and stoi within range.
                     if (AllDigits(name))
                       return name.size() <= 5 && std::stoul(name) <= groups ? std::stoi(name) : -1;
                     const int n = pcre2_substring_number_from_name(
                         pair->code.get(), reinterpret_cast<PCRE2_SPTR>(name.c_str()));
                     // PCRE2 returns a negative value for a name the pattern lacks.
                     return n > 0 ? n : -1;
                   },
                   "er hat " + Groups(groups), pair->replace, why)) {
      error = "Ersetzung " + std::to_string(p + 1) + " " + Quoted(replace) + ": " + why;
      return nullptr;
    }

    const bool literalReplace = pair->replace.size() == 1 && pair->replace[0].group < 0;
    // A plain search without options and with a literal replacement becomes kLiteral. With
    // ignoreCase it becomes kCaseless, but only where RequiredLiteral gives the whole search text
    // back. Any other pair keeps its default kind and gets its required text from RequiredLiteral
    // for plain searches or RequiredText for patterns.
    if (plain && literalReplace && !options.word && !options.ignoreCase) {
      pair->kind = TKind::kLiteral;
      pair->required = pair->search;
    } else if (plain && literalReplace && !options.word && options.ignoreCase &&
               RequiredLiteral(pair->search, true) == pair->search) {
      pair->kind = TKind::kCaseless;
      pair->required = pair->search;
      pair->requiredCaseless = true;
    } else {
      pair->required = plain ? RequiredLiteral(pair->search, options.ignoreCase)
                             : RequiredText(pair->search, options.ignoreCase);
      pair->requiredCaseless = options.ignoreCase;
    }
    compiled->pairs_.push_back(std::move(pair));
  }
  return compiled;
}

std::shared_ptr<TLineRewriter> TPatternPairs::ForFile(TCharset charset, std::string_view lineEnd,
                                                      std::string_view shown) const {
  // shared_from_this ties the compiled pairs to the rewriter's life; it works because Compile
  // gives them out only through a shared_ptr.
  return MakePatternRewriter(shared_from_this(), pairs_, charset, lineEnd, shown);
}

bool TPatternPairs::FitWindows1252() const {
  std::string out;
  for (const auto& pair : pairs_) {
    for (const TPiece& piece : pair->replace) {
      // Only literal pieces that are valid UTF-8 are checked; group pieces take their text from
      // the file itself, and `out` is only scratch.
      if (piece.group < 0 && IsUtf8(piece.text) && !Utf8ToWindows1252(piece.text, out)) return false;
    }
  }
  return true;
}
