/*
 * Tests ReadRtf, which turns RTF text into paragraphs of runs, each carrying its text and its
 * bold, italic, underline, size and colour. Text joins the runs of each paragraph and puts |
 * between paragraphs. Malformed, truncated, deeply nested and non-RTF input must still give a
 * result.
 */
#include "rtf_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text of every paragraph, joined by "|".
std::string Text(std::string_view rtf) {
  std::string joined;
  bool first = true;
  for (const TRtfParagraph& paragraph : ReadRtf(rtf)) {
    if (!first) joined += '|';
    first = false;
    for (const TRtfRun& run : paragraph.runs) joined += run.text;
  }
  return joined;
}

TEST(RtfReader, ReadsTheText) {
  struct TCase {
    const char* what;
    std::string rtf;
    std::string text;
  };
  const TCase cases[] = {
      {"plain", R"({\rtf1 Hallo\par Welt})", "Hallo|Welt"},
      {"cp1252", R"({\rtf1 Gr\'fc\'dfe \'80})", "Grüße €"},
      {"unicode with fallback", R"({\rtf1 \u8364?x \uc2\u228 ab})", "€x ä"},
      {"surrogate pair", R"({\rtf1 \u-10179?\u-8704?!})", "\xF0\x9F\x98\x80!"},
      {"lone surrogates", R"({\rtf1 \u55357?a\u56832?b\u55357?\u55357?\u56832?})",
       "\xEF\xBF\xBD"
       "a"
       "\xEF\xBF\xBD"
       "b"
       "\xEF\xBF\xBD"
       "\xF0\x9F\x98\x80"},
      {"tab and line", R"({\rtf1 a\tab b\line c})", "a\tb\u2028c"},
      {"skipped destinations", R"({\rtf1{\fonttbl{\f0 Arial;}}{\*\generator x;}{\info{\title t}}Text})",
       "Text"},
      {"escapes", R"({\rtf1 \{x\}\\})", "{x}\\"},
      {"unbalanced", R"({\rtf1 {\b fett)", "fett"},
      {"extra closing", R"(}}}{\rtf1 a}}})", "a"},
      {"truncated control", R"({\rtf1 a\)", "a"},
      {"truncated hex", R"({\rtf1 a\'f)", "a\x0f"},
      {"huge parameter", R"({\rtf1\fs99999999999999999 a})", "a"},
      {"not rtf", "einfach Text", "einfach Text"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Text(c.rtf), c.text) << c.what;
}

TEST(RtfReader, KeepsTheFormats) {
  const auto paragraphs = ReadRtf(
      R"({\rtf1{\colortbl ;\red255\green0\blue0;}\b fett\b0  \i kursiv\i0  \ul unter\ulnone  \fs32 gross\fs20  \cf1 rot\cf0 })");
  ASSERT_EQ(paragraphs.size(), size_t{1});
  auto find = [&](const std::string& text) -> const TRtfRun& {
    for (const TRtfRun& run : paragraphs[0].runs) {
      if (run.text == text) return run;
    }
    // A text that is not found yields a default run, so the checks fail instead of dangling.
    static TRtfRun none;
    return none;
  };
  EXPECT_TRUE(find("fett").bold);
  EXPECT_TRUE(find("kursiv").italic);
  EXPECT_TRUE(find("unter").underline);
  EXPECT_EQ(find("gross").halfPoints, 32);
  EXPECT_TRUE(find("rot").hasColor && find("rot").red == 255 && find("rot").green == 0);
}

TEST(RtfReader, SurvivesDeepNestingAndNoise) {
  std::string deep(200000, '{');
  deep += "x";
  EXPECT_FALSE(ReadRtf(deep).empty());
  std::string noise;
  // 7919 is odd, so the bytes cycle through all 256 values; the call only has to return.
  for (int i = 0; i < 100000; ++i) noise += static_cast<char>((i * 7919) % 256);
  ReadRtf(noise);
}

}  // namespace
