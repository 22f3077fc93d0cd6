#include "text_patterns.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <map>
#include <optional>
#include <utility>

#include "byte_buffer.h"
#include "file_error.h"
#include "required_text.h"
#include "substring_search.h"

namespace {

constexpr size_t npos = std::string_view::npos;

struct TCodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using TCode = std::unique_ptr<pcre2_code, TCodeFree>;
struct TMatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using TMatchData = std::unique_ptr<pcre2_match_data, TMatchDataFree>;
struct TMatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct TJitStackFree {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};

// The steps a pattern may take for one search in one line.
constexpr uint32_t kMatchLimit = 10'000'000;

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

// The German reasons of the compile errors a user meets most.
std::string CompileReason(int code) {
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
  if (pcre2_get_error_message(code, text, sizeof text) < 0) return "Fehler " + std::to_string(code);
  return reinterpret_cast<const char*>(text);
}

// The character (from 1) at byte `offset` of UTF-8 `text`.
size_t CharacterAt(std::string_view text, size_t offset) {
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

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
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
  std::string own;
  for (size_t i = 0; i < text.size();) {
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
    const bool alnum = (u >= 0x30 && u <= 0x39) || ((u | 0x20) >= 0x61 && (u | 0x20) <= 0x7A);
    if (u < 0x80 && !alnum) out += '\\';
    out += c;
  }
  return out;
}

// `text` with each line break (CR LF, LF or CR) as `lineEnd`.
std::string WithLineEnds(std::string_view text, std::string_view lineEnd) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += lineEnd;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

struct TPatternPairs::TPair {
  int number = 0;  // from 1
  std::string search;
  TKind kind = TKind::kRegex;
  TCode code;
  bool jit = false;
  std::vector<TPiece> replace;
  std::string required;  // every match holds it (in one case or another where caseless); may be empty
  bool requiredCaseless = false;
};

namespace {

using TPair = TPatternPairs::TPair;

// One pair as one file needs it.
struct TFilePair {
  const TPair* pair = nullptr;
  std::vector<TPiece> replace;  // its line breaks as the file's
  std::string literal;          // kLiteral, kCaseless: the search text, as matched (UTF-8)
  std::string required;         // in the file's bytes
  bool never = false;           // the file's bytes cannot hold the required text
  std::optional<TSubstringSearcher> exact;
  std::optional<TCaselessSearcher> caseless;
  TMatchData match;
  size_t next = 0;  // the next place the required text stands, once known
  bool known = false;

  size_t Find(const char* data, size_t from, size_t to) const {
    if (caseless) return caseless->Find(data, from, to);
    return exact ? exact->Find(data, from, to) : from;
  }
};

class TPatternRewriter : public TLineRewriter {
 public:
  TPatternRewriter(std::shared_ptr<const TPatternPairs> owner,
                   const std::vector<std::unique_ptr<TPair>>& pairs, TCharset charset,
                   std::string_view lineEnd, std::string_view shown)
      : owner_(std::move(owner)), windows1252_(charset == TCharset::kWindows1252), shown_(shown) {
    for (const auto& given : pairs) {
      auto file = std::make_unique<TFilePair>();
      file->pair = given.get();
      for (const TPiece& piece : given->replace) {
        file->replace.push_back(
            {lineEnd.empty() ? piece.text : WithLineEnds(piece.text, lineEnd), piece.group});
        bringsLineEnds_ = bringsLineEnds_ || piece.text.find_first_of("\r\n") != npos;
      }
      if (given->kind != TKind::kRegex) file->literal = given->search;
      file->required = given->required;
      if (windows1252_ && !given->required.empty() && !given->requiredCaseless) {
        file->never = !Utf8ToWindows1252(given->required, file->required);
      }
      if (!file->required.empty()) {
        if (given->requiredCaseless) {
          file->caseless.emplace(file->required);
        } else {
          file->exact.emplace(file->required);
        }
      }
      if (given->kind == TKind::kRegex)
        file->match.reset(pcre2_match_data_create_from_pattern(given->code.get(), nullptr));
      if (given->kind == TKind::kRegex && !file->match) throw std::bad_alloc();
      pairs_.push_back(std::move(file));
    }
  }

  void Begin(std::string_view text) override {
    text_ = text;
    unwritable_ = false;
    for (auto& pair : pairs_) pair->known = false;
  }

  size_t NextCandidate(size_t from) override {
    size_t first = npos;
    for (auto& pair : pairs_) {
      if (pair->never) continue;
      if (!pair->exact && !pair->caseless) return from;  // every line may change
      if (!pair->known || (pair->next != npos && pair->next < from)) {
        pair->next = pair->Find(text_.data(), from, text_.size());
        pair->known = true;
      }
      if (pair->next < first) first = pair->next;
    }
    return first;
  }

  size_t Rewrite(std::string_view line, std::string& out) override {
    std::string converted;
    if (windows1252_) {
      converted = Windows1252ToUtf8(line);
      line = converted;
    }
    std::string_view text = line;
    int in = -1;  // the buffer that holds the line, once a pair changed it
    size_t total = 0;
    for (auto& pair : pairs_) {
      // The required text, looked for in the line itself (its bytes are
      // those of the file only in UTF-8).
      if (!windows1252_ && !pair->never && (pair->exact || pair->caseless) &&
          pair->Find(text.data(), 0, text.size()) == npos) {
        continue;
      }
      std::string& to = buffers_[in == 0 ? 1 : 0];
      to.clear();
      const size_t made = Apply(*pair, text, to);
      if (made == 0) continue;
      total += made;
      in = in == 0 ? 1 : 0;
      text = buffers_[in];
    }
    if (total == 0) return 0;
    if (!windows1252_) {
      out.assign(text);
    } else if (!Utf8ToWindows1252(text, out)) {
      unwritable_ = true;
      return 0;
    }
    return total;
  }

  bool RewriteText(std::string_view text, TByteBuffer& out, bool& changed, size_t& count) override {
    std::vector<std::string> replaces;
    for (const auto& pair : pairs_) {
      if (bringsLineEnds_ || pair->pair->kind == TKind::kRegex ||
          pair->literal.find_first_of("\r\n") != npos) {
        return false;
      }
      std::string replace = pair->replace.front().text;
      if (windows1252_ && !Utf8ToWindows1252(pair->replace.front().text, replace)) return false;
      replaces.push_back(std::move(replace));
    }
    // One pass for each pair: as a search text without line ends never
    // matches across one, the text is searched as a whole.
    changed = false;
    count = 0;
    TByteBuffer made;
    std::string_view in = text;
    for (size_t p = 0; p < pairs_.size(); ++p) {
      const TFilePair& pair = *pairs_[p];
      size_t at = pair.never ? npos : pair.Find(in.data(), 0, in.size());
      if (at == npos) continue;
      TByteBuffer next(in.size() + in.size() / 16 + 4096);
      next.Resize(0);
      size_t from = 0;
      for (; at != npos; at = pair.Find(in.data(), from, in.size()), ++count) {
        next.Append(in.substr(from, at - from));
        next.Append(replaces[p]);
        from = at + pair.required.size();
      }
      next.Append(in.substr(from));
      made = std::move(next);
      in = made.View();
      changed = true;
    }
    if (changed) out = std::move(made);
    return true;
  }
  bool BringsLineEnds() const override { return bringsLineEnds_; }
  bool Unwritable() const override { return unwritable_; }

 private:
  size_t Apply(TFilePair& pair, std::string_view text, std::string& to) {
    if (pair.pair->kind == TKind::kRegex) return ApplyRegex(pair, text, to);
    const std::string_view search = pair.literal;
    size_t count = 0;
    size_t from = 0;
    for (;;) {
      const size_t at = pair.pair->kind == TKind::kLiteral
                            ? text.find(search, from)
                            : pair.caseless->Find(text.data(), from, text.size());
      if (at == npos) break;
      to.append(text, from, at - from);
      to += pair.replace.front().text;
      from = at + search.size();
      ++count;
    }
    if (count > 0) to.append(text, from);
    return count;
  }

  // The matches of a regular expression, as Perl finds them: after an
  // empty match, a match at the same place must not be empty.
  size_t ApplyRegex(TFilePair& pair, std::string_view text, std::string& to) {
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    size_t start = 0;
    size_t copied = 0;
    uint32_t flags = 0;
    size_t count = 0;
    for (;;) {
      const int rc = Match(pair, subject, text.size(), start, flags);
      if (rc == PCRE2_ERROR_NOMATCH) {
        if (flags == 0 || start >= text.size()) break;
        // No other match where the empty one was: on by one character.
        ++start;
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
        flags = 0;
        continue;
      }
      if (rc < 0) Fail(pair, rc);
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(pair.match.get());
      const size_t begin = ovector[0];
      const size_t end = ovector[1];
      to.append(text, copied, begin - copied);
      for (const TPiece& piece : pair.replace) {
        if (piece.group < 0) {
          to += piece.text;
        } else if (static_cast<uint32_t>(piece.group) < static_cast<uint32_t>(rc) &&
                   ovector[2 * piece.group] != PCRE2_UNSET) {
          to.append(text, ovector[2 * piece.group], ovector[2 * piece.group + 1] - ovector[2 * piece.group]);
        }
      }
      copied = end;
      ++count;
      start = end;
      flags = begin == end ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    }
    if (count > 0) to.append(text, copied);
    return count;
  }

  int Match(TFilePair& pair, PCRE2_SPTR subject, size_t length, size_t start, uint32_t flags) {
    pcre2_code* code = pair.pair->code.get();
    for (;;) {
      const int rc = pcre2_match(code, subject, length, start, flags, pair.match.get(), Context());
      if (rc != PCRE2_ERROR_JIT_STACKLIMIT || stack_) return rc;
      // A long line may need more than the first stack: a larger one once.
      stack_.reset(pcre2_jit_stack_create(32 * 1024, 64 * 1024 * 1024, nullptr));
      if (!stack_) throw std::bad_alloc();
      pcre2_jit_stack_assign(context_.get(), nullptr, stack_.get());
    }
  }

  pcre2_match_context* Context() {
    if (!context_) {
      context_.reset(pcre2_match_context_create(nullptr));
      if (!context_) throw std::bad_alloc();
      pcre2_set_match_limit(context_.get(), kMatchLimit);
    }
    return context_.get();
  }

  [[noreturn]] void Fail(const TFilePair& pair, int rc) const {
    if (rc == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
    const std::string which =
        "Suchtext " + std::to_string(pair.pair->number) + " " + Quoted(pair.pair->search);
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
        rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      throw TFileError(which + " braucht in einer Zeile von Datei " + shown_ +
                       " zu viele Suchschritte (der Ausdruck probiert ohne Ende Möglichkeiten aus); "
                       "die Datei bleibt unverändert");
    }
    throw TFileError(which + ": Suche in Datei " + shown_ + " gescheitert (" + CompileReason(rc) + ")");
  }

  std::shared_ptr<const TPatternPairs> owner_;  // holds the pairs
  bool windows1252_;
  std::string shown_;
  bool bringsLineEnds_ = false;
  std::vector<std::unique_ptr<TFilePair>> pairs_;
  std::string_view text_;
  bool unwritable_ = false;
  std::string buffers_[2];
  std::unique_ptr<pcre2_match_context, TMatchContextFree> context_;
  std::unique_ptr<pcre2_jit_stack, TJitStackFree> stack_;
};

// Compiles `pattern`; null with the error's code and place where it fails.
TCode CompileCode(std::string_view pattern, bool caseless, int& error, size_t& offset) {
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C;
  if (caseless) options |= PCRE2_CASELESS;
  PCRE2_SIZE at = 0;
  TCode code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &at,
                           nullptr));
  offset = at;
  return code;
}

}  // namespace

TPatternPairs::TPatternPairs() = default;
TPatternPairs::~TPatternPairs() = default;

bool TPatternPairs::AsPlainPairs(const TPairList& pairs, const TPatternOptions& options, TPairList& literal) {
  literal.Clear();
  if (options.ignoreCase || options.word) return false;
  for (int p = 0; p < pairs.Count(); ++p) {
    if (!options.regex) {
      literal.Add(pairs.SearchText(p), pairs.ReplaceText(p));
      continue;
    }
    if (!PlainRegex(pairs.SearchText(p))) return false;
    std::vector<TPiece> pieces;
    std::string why;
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
    auto pair = std::make_unique<TPair>();
    pair->number = p + 1;
    pair->search = pairs.SearchText(p);
    const std::string& replace = pairs.ReplaceText(p);
    const std::string which = "Suchtext " + std::to_string(p + 1) + " " + Quoted(pair->search);
    std::string pattern = options.regex ? pair->search : Escaped(pair->search);
    int code = 0;
    size_t offset = 0;
    if (options.regex) {
      // Its errors are placed in the text as given.
      if (!CompileCode(pattern, options.ignoreCase, code, offset)) {
        error = which + ": kein gültiger regulärer Ausdruck (Zeichen " +
                std::to_string(CharacterAt(pattern, offset)) + ": " + CompileReason(code) + ")";
        return nullptr;
      }
    }
    const bool plain = !options.regex || PlainRegex(pair->search);
    if (options.word) pattern = "(?<![\\p{L}\\p{N}_])(?:" + pattern + ")(?![\\p{L}\\p{N}_])";
    pair->code = CompileCode(pattern, options.ignoreCase, code, offset);
    if (!pair->code) {
      error = which + ": kein gültiger regulärer Ausdruck (" + CompileReason(code) + ")";
      return nullptr;
    }
    pair->jit = pcre2_jit_compile(pair->code.get(), PCRE2_JIT_COMPLETE) == 0;

    uint32_t groups = 0;
    pcre2_pattern_info(pair->code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
    std::string why;
    if (!options.regex) {
      pair->replace.push_back({replace, -1});
    } else if (!ParseReplacement(
                   replace,
                   [&](const std::string& name) {
                     if (AllDigits(name))
                       return name.size() <= 5 && std::stoul(name) <= groups ? std::stoi(name) : -1;
                     const int n = pcre2_substring_number_from_name(
                         pair->code.get(), reinterpret_cast<PCRE2_SPTR>(name.c_str()));
                     return n > 0 ? n : -1;
                   },
                   "er hat " + Groups(groups), pair->replace, why)) {
      error = "Ersetzung " + std::to_string(p + 1) + " " + Quoted(replace) + ": " + why;
      return nullptr;
    }

    const bool literalReplace = pair->replace.size() == 1 && pair->replace[0].group < 0;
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
  return std::make_shared<TPatternRewriter>(shared_from_this(), pairs_, charset, lineEnd, shown);
}

bool TPatternPairs::FitWindows1252() const {
  std::string out;
  for (const auto& pair : pairs_) {
    for (const TPiece& piece : pair->replace) {
      if (piece.group < 0 && IsUtf8(piece.text) && !Utf8ToWindows1252(piece.text, out)) return false;
    }
  }
  return true;
}
