/*
 * Adapts a run's compiled pairs to one file and rewrites its lines or whole text with them. Each
 * TFilePair holds one pair's replacement with the file's line ends, a searcher for its required
 * text in the file's bytes, and PCRE2 match data. A caller calls Begin for each text, then
 * NextCandidate to skip to places where some pair may match, and Rewrite on those lines. Rewrite
 * applies the pairs one after another, each to the previous result. In Windows-1252 files lines
 * are matched as UTF-8 and converted back. All regex pairs share one lazily made match context and
 * JIT stack.
 */
#include "pattern_rewriter.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "byte_buffer.h"
#include "file_error.h"
#include "line_scan.h"
#include "required_text.h"
#include "substring_search.h"

namespace {

constexpr size_t npos = std::string_view::npos;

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

// One pair as one file needs it.
struct TFilePair {
  // Points into the pairs that owner_ keeps alive.
  const TCompiledPair* pair = nullptr;
  std::vector<TPiece> replace;  // its line breaks as the file's
  std::string literal;          // kLiteral, kCaseless: the search text, as matched (UTF-8)
  std::string required;         // in the file's bytes
  // Set only for a case-sensitive required text with no Windows-1252 form; NextCandidate and
  // RewriteText then skip the pair.
  bool never = false;           // the file's bytes cannot hold the required text
  std::optional<TSubstringSearcher> exact;
  std::optional<TCaselessSearcher> caseless;
  TMatchData match;
  size_t next = 0;  // the next place the required text stands, once known
  bool known = false;

  // Without a searcher every place is a candidate, so `from` itself is returned.
  size_t Find(const char* data, size_t from, size_t to) const {
    if (caseless) return caseless->Find(data, from, to);
    return exact ? exact->Find(data, from, to) : from;
  }
};

class TPatternRewriter : public TLineRewriter {
 public:
  TPatternRewriter(std::shared_ptr<const void> owner,
                   const std::vector<std::unique_ptr<TCompiledPair>>& pairs, TCharset charset,
                   std::string_view lineEnd, std::string_view shown)
      : owner_(std::move(owner)), windows1252_(charset == TCharset::kWindows1252), shown_(shown) {
    for (const auto& given : pairs) {
      auto file = std::make_unique<TFilePair>();
      file->pair = given.get();
      for (const TPiece& piece : given->replace) {
        file->replace.push_back(
            {lineEnd.empty() ? piece.text : LineBreaksAs(piece.text, lineEnd), piece.group});
        // Tested on the piece's text before line-end conversion; any CR or LF in any pair makes
        // RewriteText refuse the whole text.
        bringsLineEnds_ = bringsLineEnds_ || piece.text.find_first_of("\r\n") != npos;
      }
      if (given->kind != TKind::kRegex) file->literal = given->search;
      file->required = given->required;
      // A caseless required text keeps its UTF-8 bytes.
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

  // Clears the cached positions, since they index the previous text.
  void Begin(std::string_view text) override {
    text_ = text;
    unwritable_ = false;
    for (auto& pair : pairs_) pair->known = false;
  }

  // Each pair's next position is cached and searched again only once `from` passes it; a cached
  // npos stays, as that pair's text appears no more. Example: A cached at 40, B at 12, from 0
  // gives 12; with from 20 only B is searched again. A pair with no searcher makes every line a
  // candidate.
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

  // Returns the number of replacements, 0 when nothing changed or when the result has no
  // Windows-1252 form, which sets Unwritable.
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
      // The output must not be the buffer `text` views. With in at -1, the first change goes to
      // buffers_[0], the next to buffers_[1], and so on.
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

  // Returns false to leave the text to line-by-line rewriting when any pair is a regex, brings
  // line ends, or has a line end in its search text. Only the first piece of each replacement is
  // used. `changed` and `count` are set only after those checks.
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
      // Matches are found with the required-text searcher and stepped over by the required text's
      // length.
      size_t at = pair.never ? npos : pair.Find(in.data(), 0, in.size());
      if (at == npos) continue;
      // Reserves about a sixteenth more than the input plus 4096 bytes; Resize(0) keeps that room
      // empty.
      TByteBuffer next(in.size() + in.size() / 16 + 4096);
      next.Resize(0);
      size_t from = 0;
      for (; at != npos; at = pair.Find(in.data(), from, in.size()), ++count) {
        next.Append(in.substr(from, at - from));
        next.Append(replaces[p]);
        from = at + pair.required.size();
      }
      next.Append(in.substr(from));
      // The next pair searches this result, so pairs apply in order as in Rewrite.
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
  // Literal pairs match by bytes, caseless ones by the caseless searcher; matches do not overlap,
  // as the search resumes after each one. Nothing is appended when there is no match.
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
        // Without a match and no empty match to step past, or at the text's end, the search is
        // over.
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
      // After an empty match, the next search is anchored at the same place and must not be empty.
      // Example: `x*` on "ab" matches empty at 0; the anchored retry fails, so the search steps to
      // 1.
      flags = begin == end ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    }
    if (count > 0) to.append(text, copied);
    return count;
  }

  // On a JIT stack limit with no stack of its own yet, a 32 KiB to 64 MiB stack is made and the
  // match retried once; a second such failure goes to the caller. Context() has already made
  // context_ by the assignment.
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

  // Out of memory becomes bad_alloc. Search limits give a message that the file stays unchanged;
  // other codes carry PCRE2's reason.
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
    throw TFileError(which + ": Suche in Datei " + shown_ + " gescheitert (" + PatternErrorReason(rc) + ")");
  }

  // Keeps the compiled pairs alive while pairs_ points into them.
  std::shared_ptr<const void> owner_;  // holds the pairs
  bool windows1252_;
  std::string shown_;
  bool bringsLineEnds_ = false;
  // Held as pointers, so each TFilePair stays at one address.
  std::vector<std::unique_ptr<TFilePair>> pairs_;
  std::string_view text_;
  bool unwritable_ = false;
  // The two buffers Rewrite alternates between, reused across lines.
  std::string buffers_[2];
  std::unique_ptr<pcre2_match_context, TMatchContextFree> context_;
  std::unique_ptr<pcre2_jit_stack, TJitStackFree> stack_;
};

}  // namespace

// The rewriter shares ownership of `owner`, and with it of `pairs`.
std::shared_ptr<TLineRewriter> MakePatternRewriter(std::shared_ptr<const void> owner,
                                                   const std::vector<std::unique_ptr<TCompiledPair>>& pairs,
                                                   TCharset charset, std::string_view lineEnd,
                                                   std::string_view shown) {
  return std::make_shared<TPatternRewriter>(std::move(owner), pairs, charset, lineEnd, shown);
}
