/*
 * Tests the detection of a text's character set, the conversion between UTF-8 and Windows-1252,
 * and TFilePairs, which applies search and replace pairs to TLines in a given character set. Each
 * case builds a TPairList, makes TLines from the file text and wraps both the pairs and the
 * charset in a TFilePairs. The test asks CannotWrite first and calls ApplyTo only when writing is
 * allowed. The lines read back through Text() end in CR LF, whatever line ends the input had.
 */
#include "file_pairs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "text_encoding.h"
#include "text_lines.h"

namespace {

using namespace std::string_literals;

TEST(Charsets, Utf8IsValidOnlyInItsShortestForms) {
  // Some literals are split before "e" because a hex escape takes every hex digit that follows it,
  // and "e" is one. The last two cases put the byte that decides after 40 bytes of ASCII, and the
  // valid one has more ASCII after it.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ASCII, longer than sixteen bytes", true},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       true},                      // Grüße
      {"\xE2\x82\xAC", true},      // €
      {"\xF0\x9F\x98\x80", true},  // an emoji
      {"Gr\xFC\xDF"
       "e",
       false},                                 // Windows-1252
      {"\xC3", false},                         // cut short
      {"\xC0\xAF", false},                     // overlong
      {"\xED\xA0\x80", false},                 // a surrogate
      {"\xF4\x90\x80\x80", false},             // beyond U+10FFFF
      {std::string(40, 'a') + "\xFC", false},  // after a long ASCII run
      {std::string(40, 'a') + "\xC3\xBC" + std::string(20, 'b'), true},
  };
  // PrintToString shows the bytes escaped in a failure message, where raw bytes would not be
  // readable.
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(IsUtf8(bytes), valid) << testing::PrintToString(bytes);
}

// The loop starts at 1, so the NUL byte is not tried.
TEST(Charsets, Windows1252BothWays) {
  // Every byte has a character and comes back as itself.
  for (int byte = 1; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const std::string text = Windows1252ToUtf8(one);
    std::string back;
    // ASSERT ends the test at the first byte that fails to convert back, and prints that byte.
    ASSERT_TRUE(Utf8ToWindows1252(text, back)) << byte;
    ASSERT_EQ(back, one) << byte;
  }
  EXPECT_EQ(Windows1252ToUtf8("Gr\xFC\xDF"
                              "e \x80"),
            "Grüße €");
  // Each pair holds a UTF-8 text and the exact Windows-1252 bytes it must become; the empty text
  // converts to empty and still counts as a success.
  const std::pair<std::string, std::string> held[] = {{"Grüße",
                                                       "Gr\xFC\xDF"
                                                       "e"},
                                                      {"€ „x“", "\x80 \x84x\x93"},
                                                      {"", ""}};
  for (const auto& [text, bytes] : held) {
    std::string out;
    EXPECT_TRUE(Utf8ToWindows1252(text, out)) << text;
    EXPECT_EQ(out, bytes) << text;
  }
  // Each text is copied from a C string into a std::string. Conversion must return false for every
  // one of them.
  for (const std::string text : {"Ω", "→", "\xC2\x80", "😀"}) {  // no byte for them
    std::string out;
    EXPECT_FALSE(Utf8ToWindows1252(text, out)) << text;
  }
}

// One byte that is not valid UTF-8 anywhere in the text makes the whole text Windows-1252, and
// pure ASCII counts as UTF-8.
TEST(Charsets, LinesTellTheirCharset) {
  EXPECT_EQ(TLines::FromText("plain\n").Charset(), TCharset::kUtf8);
  EXPECT_EQ(TLines::FromText("Gr\xC3\xBC\xC3\x9F"
                             "e\n")
                .Charset(),
            TCharset::kUtf8);
  EXPECT_EQ(TLines::FromText("Gr\xFC\xDF"
                             "e\n")
                .Charset(),
            TCharset::kWindows1252);
  // Mostly UTF-8 with one Windows byte: the file as a whole is Windows-1252.
  EXPECT_EQ(TLines::FromText("Gr\xC3\xBC\xC3\x9F"
                             "e\nM\xFC"
                             "ller\n")
                .Charset(),
            TCharset::kWindows1252);
}

// What the pairs do in a file of each character set: the replaced text, or
// that the file must be left as it is.
TEST(FilePairs, PairsAreLookedForInTheFilesCharset) {
  // One file text, its charset, the pairs in the order they are applied, and the expected output.
  struct TCase {
    const char* what;
    std::string file;
    TCharset charset;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string written;  // empty: the file cannot be written
  };
  const std::string grüße1252 =
      "Gr\xFC\xDF"
      "e";
  // Pair texts are entered in UTF-8 and are matched in the file's charset, so UTF-8 bytes in a
  // Windows file do not match. A search text the charset cannot hold matches nothing, but the
  // other pairs still apply. A replacement it cannot hold refuses the write only when its pair
  // would match after the earlier pairs have run.
  const TCase cases[] = {
      {"UTF-8 file, UTF-8 pair", "Grüße\n", TCharset::kUtf8, {{"Grüße", "Gruesse"}}, "Gruesse\r\n"},
      {"Windows file, UTF-8 pair",
       grüße1252 + "\n",
       TCharset::kWindows1252,
       {{"Grüße", "Gruesse"}},
       "Gruesse\r\n"},
      {"Windows file, umlaut brought in",
       "Gruesse\n",
       TCharset::kWindows1252,
       {{"ue", "ü"}},
       "Gr\xFCsse\r\n"},
      {"Windows file, the UTF-8 bytes themselves do not match",
       "Grüße " + grüße1252 + "\n",
       TCharset::kWindows1252,
       {{"Grüße", "x"}},
       "Grüße x\r\n"},
      {"search text Windows-1252 cannot hold never matches",
       "a\xA9\n",
       TCharset::kWindows1252,
       {{"Ω", "x"}, {"a", "b"}},
       "b\xA9\r\n"},
      {"replacement it cannot hold, matching", "Ohm\n", TCharset::kWindows1252, {{"Ohm", "Ω"}}, ""},
      {"replacement it cannot hold, matching after an earlier pair",
       "Watt\n",
       TCharset::kWindows1252,
       {{"Watt", "Ohm"}, {"Ohm", "Ω"}},
       ""},
      {"replacement it cannot hold, not matching",
       "Volt\n",
       TCharset::kWindows1252,
       {{"Ohm", "Ω"}},
       "Volt\r\n"},
      {"replacement it cannot hold, its match removed before",
       "Ohm\n",
       TCharset::kWindows1252,
       {{"Ohm", "Volt"}, {"Ohm", "Ω"}},
       "Volt\r\n"},
      {"raw bytes are used as they are", "\xFC\n", TCharset::kWindows1252, {{"\xFC", "\xE4"}}, "\xE4\r\n"},
      {"raw bytes in a UTF-8 file too", "\xC3\xBC\n", TCharset::kUtf8, {{"\xBC", "\xA4"}}, "\xC3\xA4\r\n"},
  };
  for (const TCase& c : cases) {
    TPairList pairs;
    for (const auto& [search, replace] : c.pairs) pairs.Add(search, replace);
    TLines lines = TLines::FromText(c.file);
    const TFilePairs filePairs(pairs, c.charset);
    // CannotWrite must be true exactly for the cases whose expected output is empty.
    EXPECT_EQ(filePairs.CannotWrite(lines), c.written.empty()) << c.what;
    if (c.written.empty()) continue;
    filePairs.ApplyTo(lines);
    // The input lines end in LF only, and the written text ends each line in CR LF.
    EXPECT_EQ(lines.Text(), c.written) << c.what;
  }
}

}  // namespace
