/*
 * Tests compiled pattern pairs. Compile turns a TPairList into a shared TPatternPairs: plain
 * bytes, PCRE2 patterns or case-folded text. ForFile binds it to a charset and a file name and
 * gives a rewriter for TLines::Rewrite or a TLineStore. Failures can come out later, when lines,
 * Text or Replacements are read, as the runaway test shows. The random rounds hold all three ways
 * to the plain line rule. Other tests cover a large mapped buffer copied a window at a time, the
 * required-literal prefilter, the caseless searcher, German error texts, replacement syntax, the
 * fallback to plain pairs and Windows-1252 files.
 */
#include "text_patterns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "content_sinks.h"
#include "file_error.h"
#include "file_pairs.h"
#include "line_rule.h"
#include "line_store.h"
#include "line_writer.h"
#include "required_text.h"

// Python's re is the reference of the patterns themselves (the end-to-end
// pattern test); here the line walk under them is held to the plain rule,
// and the parts that make it fast to what they promise.
namespace {

TPairList PairList(const TPairs& pairs) {
  TPairList list;
  for (const auto& [search, replace] : pairs) list.Add(search, replace);
  return list;
}

// On failure Compile returns null and writes a message to error. The expectation prints that
// message, and the null still goes back to the caller.
std::shared_ptr<const TPatternPairs> Compiled(const TPairs& pairs, TPatternOptions options) {
  std::string error;
  auto compiled = TPatternPairs::Compile(PairList(pairs), options, error);
  EXPECT_TRUE(compiled) << error;
  return compiled;
}

// Only CR and LF become the escapes \r and \n. Every other byte passes through unchanged.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Plain pairs given as patterns three ways (found as bytes, by PCRE2, and
// folded) walk the lines as the plain search does: every kind of line end,
// lone CRs, no line end at the end, line ends brought in by a pair and
// searched by the next.
TEST(TextPatterns, PlainPairsAsPatternsFollowTheLineRule) {
  std::mt19937 random(34);
  for (size_t round = 0; round < 3000; ++round) {
    const std::string text = RandomText(random, round);
    const TPairs pairs = RandomPairs(random);
    std::vector<std::string> expected;
    size_t replacements = 0;
    std::string expectedChanges;
    // The reference applies the pairs in order to each split line, counts matches and records each
    // changed line as "n:was>now|".
    const std::vector<std::string> before = SplitPlainly(text);
    for (size_t i = 0; i < before.size(); ++i) {
      std::string line = before[i];
      for (const auto& [search, replace] : pairs) line = ReplaceInLine(line, search, replace, &replacements);
      if (line != before[i]) expectedChanges += std::to_string(i + 1) + ":" + before[i] + ">" + line + "|";
      expected.push_back(line);
    }
    TPairs escaped;
    for (const auto& [search, replace] : pairs) escaped.emplace_back(Escaped(search), replace);
    const struct {
      const char* what;
      std::shared_ptr<const TPatternPairs> patterns;
    } ways[] = {
        {"as bytes", Compiled(pairs, {.regex = false, .ignoreCase = false, .word = false})},
        {"by PCRE2", Compiled(escaped, {.regex = true, .ignoreCase = false, .word = false})},
        {"folded", Compiled(pairs, {.regex = false, .ignoreCase = true, .word = false})},
    };
    for (const auto& way : ways) {
      SCOPED_TRACE(testing::Message()
                   << way.what << ", round " << round << ", text " << testing::PrintToString(text)
                   << ", pairs " << testing::PrintToString(pairs));
      TLines lines = TLines::FromText(text);
      lines.Rewrite(way.patterns->ForFile(TCharset::kUtf8, "", "t.txt"));
      ASSERT_EQ(std::vector<std::string>(lines.begin(), lines.end()), expected);
      ASSERT_EQ(lines.Replacements(), replacements);

      // A fresh list takes the dry-run route. ForEachChange alone must give the same changes and
      // count, and its Text must equal the list that was read directly.
      TLines seen = TLines::FromText(text);
      seen.Rewrite(way.patterns->ForFile(TCharset::kUtf8, "", "t.txt"));
      std::string changes;
      const size_t made = seen.ForEachChange(
          [&](size_t number, std::string_view was, std::string_view, std::string_view now) {
            changes += std::to_string(number) + ":" + std::string(was) + ">" + std::string(now) + "|";
          });
      ASSERT_EQ(changes, expectedChanges);
      ASSERT_EQ(made, replacements);
      ASSERT_EQ(seen.Text(), lines.Text());
    }
  }
}

// A large text (mapped, not on the heap) rewritten with a copy window of
// a few pages: the old pages are given back behind the copy, and every
// line still comes out right, told to the dry run too.
TEST(TextPatterns, ALargeTextIsCopiedAWindowAtATime) {
  const std::string text = LargeText(300000);
  // The text must be over 4 MiB, while the copy window below is only three 4096-byte pages.
  ASSERT_GT(text.size(), size_t{4} << 20);
  std::string image;
  std::string expectedChanges;
  size_t replacements = 0;
  const std::vector<std::string> before = SplitPlainly(text);
  for (size_t i = 0; i < before.size(); ++i) {
    const std::string line = ReplaceInLine(before[i], "alt", "neu-t", &replacements);
    // Only the number and the new text are recorded, because the dry-run callback below records
    // nothing else.
    if (line != before[i]) expectedChanges += std::to_string(i + 1) + ":" + line + "|";
    image += line + "\r\n";
  }
  // al(t) with $1 writes "neu-t", the same as the plain reference.
  const auto patterns = Compiled({{"al(t)", "neu-$1"}}, {.regex = true});
  for (const bool dryRun : {false, true}) {
    // Each pass needs a fresh buffer because the store takes it over by move.
    TByteBuffer bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    TLineStore lines = TLineStore::FromBuffer(std::move(bytes), TLineTuning{.copyWindow = 3 * 4096});
    lines.rewriter = patterns->ForFile(TCharset::kUtf8, "", "t.txt");
    if (dryRun) {
      std::string changes;
      const size_t made = ForEachLineChange(
          lines, [&](size_t number, std::string_view, std::string_view, std::string_view now) {
            changes += std::to_string(number) + ":" + std::string(now) + "|";
          });
      EXPECT_EQ(made, replacements);
      // EXPECT_TRUE on == keeps a failure from printing several megabytes.
      EXPECT_TRUE(changes == expectedChanges);
    } else {
      TStringSink sink;
      ASSERT_TRUE(WriteLineImage(lines, sink, 0, lines.count));
      EXPECT_TRUE(sink.text == image);
      EXPECT_EQ(CountReplacements(lines), replacements);
    }
  }
}

// RequiredText gives a literal that every match must contain, or empty when none is given. A b+
// counts once, so "ab+c" gives "ab", and an optional b leaves "cd". A top-level alternation, (?i),
// \x{41}, \p{L} and the broken "a{" give empty. When case is ignored, letters with a non-ASCII
// case partner are dropped: s (ſ), K (Kelvin sign) and ü. So "Kasse" keeps only "a".
TEST(TextPatterns, RequiredTextIsInEveryMatch) {
  const struct {
    const char* pattern;
    bool caseless;
    const char* required;
  } cases[] = {
      {"([A-Za-z]+)@([a-z]+)\\.de", false, ".de"},
      {"needle", false, "needle"},
      {"ab+c", false, "ab"},
      {"abc*d", false, "ab"},
      {"xa?bcd", false, "bcd"},
      {"ab{0,2}cd", false, "cd"},
      {"ab{2}cd", false, "ab"},
      {"a|b", false, ""},
      {"(a|b)xyz", false, "xyz"},
      {"[xyz]+abc[^d]", false, "abc"},
      {"[]abc]de", false, "de"},
      {"\\d+ Euro", false, " Euro"},
      {"\\.\\*x", false, ".*x"},
      {"Müller", false, "Müller"},
      {"(?i)needle", false, ""},
      {"a(?=b)cde", false, "cde"},
      {"\\x{41}BCD", false, ""},
      {"\\p{L}xyz", false, ""},
      {"Haus.*Maus", true, "Hau"},  // s has a non-ASCII case: ſ
      {"Kasse", true, "a"},
      {"Müller", true, "ller"},
      {"straße 12", true, "e 12"},
      {"a{", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RequiredText(c.pattern, c.caseless), c.required) << c.pattern << (c.caseless ? " -i" : "");
  }
  // For a plain search, RequiredLiteral keeps the whole text when case counts. When case is
  // ignored it drops characters with a non-ASCII case partner, so "Preis" loses its s.
  EXPECT_EQ(RequiredLiteral("Preis $1", false), "Preis $1");
  EXPECT_EQ(RequiredLiteral("Preis $1", true), "Prei");
  EXPECT_EQ(RequiredLiteral("müller", true), "ller");
}

// The needle uses only the first six alphabet bytes, all ASCII. The text may also hold the two
// bytes of UTF-8 Ü, which tolower leaves alone. Find must equal std::string::find on the lowered
// strings, npos included, from any start.
TEST(TextPatterns, CaselessSearcherFindsEveryCase) {
  std::mt19937 random(7);
  const std::string alphabet = "aAbB.-\xC3\x9C";
  for (size_t round = 0; round < 2000; ++round) {
    std::string text(random() % 80, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    std::string needle(1 + random() % 4, ' ');
    for (char& c : needle) c = alphabet[random() % 6];
    const TCaselessSearcher searcher(needle);
    auto folded = [](std::string s) {
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    // An empty text starts from 0.
    const size_t from = text.empty() ? 0 : random() % text.size();
    ASSERT_EQ(searcher.Find(text.data(), from, text.size()), folded(text).find(folded(needle), from))
        << text << " / " << needle << " from " << from;
  }
}

// Errors name the 1-based pair, quote its text and, for syntax errors, give a position counted in
// characters. "(ab" has three characters and fails at 4, and "ü[" has two characters (three bytes)
// and fails at 3. A group reference has to name a group that the search has. "$1b" is read as the
// group "1b", and the message points to ${1}b.
TEST(TextPatterns, RefusesNamingThePairAndThePlace) {
  const struct {
    TPairs pairs;
    const char* error;
  } cases[] = {
      {{{"a", "b"}, {"(ab", "x"}},
       "Suchtext 2 \"(ab\": kein gültiger regulärer Ausdruck (Zeichen 4: "
       "schließende Klammer fehlt)"},
      {{{"ü[", "x"}},
       "Suchtext 1 \"ü[\": kein gültiger regulärer Ausdruck (Zeichen 3: schließende ] der "
       "Zeichenklasse fehlt)"},
      {{{"(a)(b)", "$3"}}, "Ersetzung 1 \"$3\": Gruppe \"3\" gibt es im Suchtext nicht (er hat 2 Gruppen)"},
      {{{"(?<x>a)", "${y}"}},
       "Ersetzung 1 \"${y}\": Gruppe \"y\" gibt es im Suchtext nicht (er hat eine Gruppe)"},
      {{{"(a)", "$1b"}},
       "Ersetzung 1 \"$1b\": Gruppe \"1b\" gibt es im Suchtext nicht (er hat eine Gruppe); "
       "Gruppe 1 und dann \"b\" schreibt ${1}b"},
      {{{"a", "${1"}}, "Ersetzung 1 \"${1\": \"${\" ohne \"}\" ($$ steht für ein Dollarzeichen)"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(TPatternPairs::Compile(PairList(c.pairs), {.regex = true}, error));
    EXPECT_EQ(error, c.error);
  }
}

// $n and ${name} insert groups, $n also takes a named group, and $$ writes one dollar. A $
// followed by no group name stays as it is. "x*" matches the empty string before a, before b,
// before d and at the end, and matches x itself, which gives "-a-b--d-".
TEST(TextPatterns, ReplacementsTakeGroupsAndDollars) {
  const struct {
    const char* search;
    const char* replace;
    const char* line;
    const char* result;
  } cases[] = {
      {"(\\w+), (\\w+)", "$2 $1", "Müller, Jürgen", "Jürgen Müller"},
      {"(?<n>\\d+)", "${n}€ $$ $ $n$", "kostet 12", "kostet 12€ $ $ 12$"},
      {"(a)|(b)", "[$1$2]", "ab", "[a][b]"},
      {"x*", "-", "abxd", "-a-b--d-"},
      {"$", "!", "Ende", "Ende!"},
      {"(?<=ß)e", "E", "Straße", "StraßE"},
  };
  for (const auto& c : cases) {
    TLines lines = TLines::FromText(c.line);
    lines.Rewrite(Compiled({{c.search, c.replace}}, {.regex = true})->ForFile(TCharset::kUtf8, "", "t.txt"));
    EXPECT_EQ(lines[0], c.result) << c.search << " -> " << c.replace;
  }
}

// AsPlainPairs reports whether the pairs can run as plain byte replacement and fills plain when
// they can. $$ is reduced to $ and a lone $ stays. $0 or a regex metacharacter forces the pattern
// path, but without regex "$1" is plain text. The caseless and word options also leave the plain
// path here.
TEST(TextPatterns, PlainTextsStayOnThePlainPath) {
  const struct {
    TPairs pairs;
    TPatternOptions options;
    bool plain;
    std::string replace;  // of the first pair, where plain
  } cases[] = {
      {{{"Haus", "Maus"}}, {.regex = true}, true, "Maus"},
      {{{"Preis", "$$5"}}, {.regex = true}, true, "$5"},
      {{{"Preis", "5 $"}}, {.regex = true}, true, "5 $"},
      {{{"Preis", "$0"}}, {.regex = true}, false, ""},
      {{{"a.b", "x"}}, {.regex = true}, false, ""},
      {{{"a.b", "$1"}}, {}, true, "$1"},
      {{{"Haus", "Maus"}}, {.ignoreCase = true}, false, ""},
      {{{"Haus", "Maus"}}, {.word = true}, false, ""},
  };
  for (const auto& c : cases) {
    TPairList plain;
    EXPECT_EQ(TPatternPairs::AsPlainPairs(PairList(c.pairs), c.options, plain), c.plain) << c.pairs[0].first;
    if (c.plain) {
      EXPECT_EQ(plain.ReplaceText(0), c.replace);
    }
  }
}

// A pattern that tries without end fails its file with a message naming
// the pair; it does not hang the run.
TEST(TextPatterns, RunawayPatternFailsTheFile) {
  // "(a+)+$" on forty a's followed by b has a huge number of ways to fail.
  TLines lines = TLines::FromText("ok\n" + std::string(40, 'a') + "b\n");
  lines.Rewrite(
      Compiled({{"x", "y"}, {"(a+)+$", "z"}}, {.regex = true})->ForFile(TCharset::kUtf8, "", "d/t.txt"));
  try {
    // Rewrite has already returned, and the error comes out only now, as a TFileError naming pair
    // 2 and d/t.txt.
    lines.Replacements();
    FAIL() << "no error";
  } catch (const TFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Suchtext 2 \"(a+)+$\" braucht in einer Zeile von Datei d/t.txt zu viele Suchschritte (der "
              "Ausdruck probiert ohne Ende Möglichkeiten aus); die Datei bleibt unverändert");
  }
}

// Windows-1252 lines are matched as their characters and written back as
// bytes; a replacement the file cannot hold leaves the file alone.
TEST(TextPatterns, Windows1252FilesMatchTheirCharacters) {
  // In Windows-1252, FC is ü, DF is ß, DC is Ü and F6 is ö.
  const std::string grusse =
      "Gr\xFC\xDF"
      "e an M\xDCLLER\r\n";  // "Grüße an MÜLLER"
  TLines lines = TLines::FromText(grusse);
  // Matching is caseless on the decoded characters, so "müller" finds "MÜLLER". "grüße" becomes
  // "Grüß", which removes the e.
  auto patterns = Compiled({{"müller", "Schmidt & Söhne"}, {"grüße", "Grüß"}}, {.ignoreCase = true});
  const TFilePairs pairs(*patterns, TCharset::kWindows1252, "", "t.txt");
  EXPECT_FALSE(pairs.CannotWrite(lines));
  pairs.ApplyTo(lines);
  EXPECT_EQ(lines.Text(), "Gr\xFC\xDF an Schmidt & S\xF6hne\r\n");

  // "→" has no Windows-1252 byte, so the file is refused where the pattern matches. A line with no
  // match leaves nothing to write and is accepted.
  auto arrows = Compiled({{"(m)üller", "$1→"}}, {.regex = true, .ignoreCase = true});
  const TFilePairs unwritable(*arrows, TCharset::kWindows1252, "", "t.txt");
  EXPECT_TRUE(unwritable.CannotWrite(TLines::FromText(grusse)));
  EXPECT_FALSE(
      unwritable.CannotWrite(TLines::FromText("Gr\xFC\xDF"
                                              "e\r\n")));
}

}  // namespace
