/*
 * Tests for TLines, which splits bytes into lines at CR LF, LF or a lone CR, writes every line
 * back with CR LF, and applies replace pairs line by line in list order. The helpers SplitPlainly
 * and ReplaceInLine act as the reference in the random rounds, where ReplaceAll, ForEachChange,
 * Replacements and Text must all agree with them. Changes may stay pending inside a list until it
 * is read, so the tests read results by several routes and in several orders and expect the same
 * bytes and count each time. A last test drives large buffers through growth and shrinking.
 */
#include "text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "line_rule.h"
#include "temp_dir.h"
#include "text_files.h"

namespace {

using namespace std::string_literals;

std::vector<std::string> AsVector(const TLines& lines) {
  return std::vector<std::string>(lines.begin(), lines.end());
}

struct TSplitCase {
  std::string bytes;
  std::vector<std::string> lines;
};

// LF followed by CR counts as two line ends, so "a\n\rb" has an empty line in the middle.
// "a\r\r\nb" is a lone CR followed by CR LF. A final line end adds no empty line, and empty input
// gives no lines. NUL bytes and non-UTF-8 bytes are plain bytes. FromText on memory and ReadLines
// on a file must give the same lines.
TEST(TextLines, SplitsEveryLineEndForm) {
  const std::vector<TSplitCase> cases = {
      {"a\r\nb", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\n", {"a"}},
      {"a", {"a"}},
      {"", {}},
      {"\r\n\r\n", {"", ""}},
      {"\n\n", {"", ""}},
      {"\r", {""}},
      {"a\r\r\nb\n", {"a", "", "b"}},
      {"x\ry\nz\r\n", {"x", "y", "z"}},
      {"a\0b\nc\0"s, {"a\0b"s, "c\0"s}},
      {"\0"s, {"\0"s}},
      {"\xE4\xF6\xFC\r\n\xC3\xA4", {"\xE4\xF6\xFC", "\xC3\xA4"}},
  };
  TTempDir dir;
  for (const TSplitCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(AsVector(TLines::FromText(c.bytes)), c.lines);
    dir.Write("f", c.bytes);
    EXPECT_EQ(AsVector(ReadLines(dir / "f")), c.lines);
  }
}

// Empty lines and the last line also get CR LF, and an empty list writes nothing. A NUL inside a
// line is written as it is.
TEST(TextLines, WritesCrLfAfterEveryLine) {
  const std::vector<std::pair<TLines, std::string>> cases = {
      {TLines{"a", "b"}, "a\r\nb\r\n"}, {TLines{}, ""}, {TLines{""}, "\r\n"}, {TLines{"", ""}, "\r\n\r\n"},
      {TLines{"a\0b"s}, "a\0b\r\n"s},
  };
  TTempDir dir;
  for (const auto& [lines, bytes] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    WriteLines(dir / "out", lines);
    EXPECT_EQ(dir.Read("out"), bytes);
  }
}

TEST(TextLines, ListKeepsLinesInOneBuffer) {
  TLines lines;
  EXPECT_TRUE(lines.empty());
  lines.push_back("eins");
  lines.push_back("");
  // Text() keeps this CR inside the line and appends CR LF after it. It neither splits the line
  // nor changes its line end.
  lines.push_back("drei\rvier");  // a replacement may bring line ends in
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "eins");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "drei\rvier");
  EXPECT_EQ(lines.Text(), "eins\r\n\r\ndrei\rvier\r\n");
  EXPECT_EQ(lines, (TLines{"eins", "", "drei\rvier"}));
  lines.clear();
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(lines.Text(), "");
}

// Pairs run one after another on each line, so a later pair searches the output of an earlier one:
// "ab" becomes "bb" and then "cc". Matches never overlap, and the search goes on after the
// inserted text, so "aaa" with "aa" gives "ba". No search spans two lines. A line end brought in
// by a replacement stays inside its line, and later pairs can match it.
TEST(ReplaceAll, FollowsTheReplaceAllRule) {
  struct TCase {
    const char* what;
    TLines lines;
    TPairs pairs;
    TLines expected;
  };
  const std::vector<TCase> cases = {
      {"pairs in list order", {"ab"}, {{"a", "b"}, {"b", "c"}}, {"cc"}},
      {"other order", {"ab"}, {{"b", "c"}, {"a", "b"}}, {"bc"}},
      {"no overlap", {"aaaa", "aaa"}, {{"aa", "b"}}, {"bb", "ba"}},
      {"replacement not searched again", {"a"}, {{"a", "aa"}}, {"aa"}},
      {"empty replacement deletes", {"xaxa", "a", ""}, {{"a", ""}}, {"xx", "", ""}},
      {"case counts", {"X", "x"}, {{"x", "y"}}, {"X", "y"}},
      {"several lines, longer", {"ab", "", "b", "bbb"}, {{"b", "xyz"}}, {"axyz", "", "xyz", "xyzxyzxyz"}},
      {"several lines, shorter", {"abcabc", "bc", "zz"}, {{"bc", "."}}, {"a.a.", ".", "zz"}},
      {"same length", {"alt neu alt", "nichts"}, {{"alt", "neu"}}, {"neu neu neu", "nichts"}},
      {"NUL is a byte", {"a\0b"s}, {{"\0"s, "-"}}, {"a-b"}},
      {"never across a line end",
       {"a", "b"},
       {{"a\r\nb", "X"}, {"\r\n", "X"}, {"\r", "X"}, {"\n", "X"}},
       {"a", "b"}},
      {"line end brought in by a pair", {"a", "a"}, {{"a", "x\ny"}, {"\n", "-"}}, {"x-y", "x-y"}},
      {"CR in the replacement", {"a"}, {{"a", "\r"}}, {"\r"}},
      {"CR LF searched inside a line", {"p\r\nq"}, {{"\r\nq", "Q"}, {"p", "P"}}, {"PQ"}},
      {"search longer than a line", {"ab", "abc"}, {{"abcd", "x"}}, {"ab", "abc"}},
      {"umlauts as bytes",
       {"\xE4rger \xC3\xA4rger"},
       {{"\xE4", "ae"}, {"\xC3\xA4", "ae"}},
       {"aerger aerger"}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Replaced(c.lines, c.pairs), c.expected) << c.what;
  }
  // The CR from the replacement is written before the closing CR LF.
  TLines written = Replaced({"a"}, {{"a", "\r"}});
  EXPECT_EQ(written.Text(), "\r\r\n");
}

TEST(ReplaceAll, AgreesWithTheRuleLineByLineOnRandomText) {
  std::mt19937 random(4711);
  // 'a' is listed twice, so it comes up two times in five.
  const std::string alphabet = "aab\r\n";
  auto text = [&](size_t maxLength) {
    std::string s(random() % (maxLength + 1), ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    // Lines as read from a file with mixed line ends, or as added.
    std::string file;
    const char* lineEnds[] = {"\r\n", "\n", "\r", ""};
    // Up to five lines are made, stripped of CR and LF and then given an end. Only the last line
    // (n == 1) may get no end at all.
    for (size_t n = random() % 6; n > 0; --n) {
      std::string line = text(6);
      line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }),
                 line.end());
      file += line + lineEnds[n == 1 ? random() % 4 : random() % 3];
    }
    std::vector<std::string> expected = SplitPlainly(file);
    TLines lines = TLines::FromText(file);
    // Odd rounds rebuild the list with push_back, so a list that was read and a list that was
    // built are both checked.
    if (round % 2 == 1) {
      lines.clear();
      for (const std::string& line : expected) lines.push_back(line);
    }
    const std::vector<std::string> before = expected;
    size_t count = 0;
    for (size_t n = 1 + random() % 3; n > 0; --n) {
      std::string search = text(3);
      // An empty search is never passed on; "a" takes its place.
      if (search.empty()) search = "a";
      const std::string replace = text(4);
      lines.ReplaceAll(search, replace);
      for (std::string& line : expected) line = ReplaceInLine(line, search, replace, &count);
    }
    std::string bytes;
    for (const std::string& line : expected) bytes += line + "\r\n";
    // The changes a dry run sees, and the count of a write, before and after.
    std::string changes;
    std::string expectedChanges;
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i] != expected[i])
        expectedChanges += std::to_string(i + 1) + ":" + before[i] + ">" + expected[i] + "|";
    }
    // ForEachChange reports each changed line with its 1-based number and its old and new text,
    // and returns the number of replacements.
    const size_t seen =
        lines.ForEachChange([&](size_t number, std::string_view was, std::string_view, std::string_view now) {
          changes += std::to_string(number) + ":" + std::string(was) + ">" + std::string(now) + "|";
        });
    ASSERT_EQ(changes, expectedChanges) << "round " << round;
    ASSERT_EQ(seen, count) << "round " << round;
    ASSERT_EQ(lines.Replacements(), count) << "round " << round;
    // The copy and the original must give the same bytes and count. The original is read again
    // after iteration, so the order of reads changes nothing.
    const TLines unsettled = lines;  // the last pair still to be applied on the way out
    ASSERT_EQ(unsettled.Text(), bytes) << "round " << round;
    ASSERT_EQ(unsettled.Replacements(), count) << "round " << round;
    ASSERT_EQ(std::vector<std::string>(lines.begin(), lines.end()), expected) << "round " << round;
    ASSERT_EQ(lines.Text(), bytes);
    ASSERT_EQ(lines.Replacements(), count) << "round " << round;
  }
}

// Buffers of several megabytes live in memory maps that grow in place; the
// many-matches case takes a second buffer instead.
TEST(ReplaceAll, LargeTextsGrowAndShrink) {
  // Each of the 400000 lines gets CR LF when i is a multiple of 3 and LF otherwise. "needle" (6
  // bytes) first grows to 20 bytes and then shrinks to "n". Lines at both ends and one in the
  // middle are checked.
  for (const char* line : {"x needle y", "needle"}) {  // few matches, and a match in every line
    std::string file;
    for (int i = 0; i < 400000; ++i) file += std::string(line) + (i % 3 ? "\n" : "\r\n");
    TLines lines = TLines::FromText(file);
    lines.ReplaceAll("needle", "a longer replacement");
    ASSERT_EQ(lines.size(), 400000u);
    std::string expected = std::string(line);
    expected.replace(expected.find("needle"), 6, "a longer replacement");
    EXPECT_EQ(lines[0], expected);
    EXPECT_EQ(lines[399999], expected);
    lines.ReplaceAll("a longer replacement", "n");
    EXPECT_EQ(lines[123456], std::string(line).replace(std::string(line).find("needle"), 6, "n"));
  }
}

}  // namespace
