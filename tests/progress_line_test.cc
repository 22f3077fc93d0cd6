// The terminal's progress line: names shortened in the middle by
// characters, the bar on screen, and a bar that follows the run's bytes.
#include "progress_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProgressLine, NamesShortenedInTheMiddleByCharacters) {
  struct TCase {
    std::string text;
    size_t columns;
    std::string expected;
  };
  const TCase cases[] = {
      {"kurz.txt", 20, "kurz.txt"},
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghij", 9, "abcd\u2026ghij"},
      {"abcdefghij", 6, "abc\u2026ij"},
      {"Größenänderungsprotokoll.txt", 11, "Größe\u2026l.txt"},  // never inside ö or ä
      {"ääää", 2, "ää"},
      {"abc", 0, ""},
  };
  for (const TCase& c : cases) {
    const std::string shortened = ShortenMiddle(c.text, c.columns);
    EXPECT_EQ(shortened, c.expected) << c.text << " in " << c.columns;
    EXPECT_LE(Columns(shortened), c.columns);
  }
}

TEST(ProgressLine, TheBarStaysOnScreenWhateverTheName) {
  const std::string name = "Datei: " + std::string(300, 'x') + "ü.txt";
  for (size_t width : {size_t{60}, size_t{79}, size_t{200}}) {
    const std::string line = ProgressLine("Datei 1 / 2", name, 0.5, "3 MB geschrieben", width);
    EXPECT_LE(Columns(line), width) << width;
    EXPECT_NE(line.find("[##########..........]  3 MB geschrieben"), std::string::npos) << line;
    EXPECT_NE(line.find("\u2026"), std::string::npos) << line;
  }
  // A terminal too narrow for the bar still gets one line that fits.
  EXPECT_LE(Columns(ProgressLine("Datei 1 / 2", name, 0.5, "3 MB geschrieben", 30)), size_t{30});
  EXPECT_EQ(ProgressLine("Datei 1 / 2", "Datei: a.txt", 1.0, "0 MB geschrieben", 80),
            "Datei 1 / 2  Datei: a.txt  [####################]  0 MB geschrieben");
}

TEST(ProgressLine, TheBarFollowsTheBytesOfTheWholeRun) {
  // Two files of 100 and 300 bytes, each with a backup copy: the bar is a
  // quarter along once the first is done, not full after a few bytes.
  TRunBytes run({{"a.txt", 100}, {"b.txt", 300}}, true);
  uint64_t written = 1000;  // the process wrote before the run
  EXPECT_EQ(run.Done(written), 0.0);
  EXPECT_EQ(run.Next(written), "a.txt");
  written += 100;  // the copy of a.txt, half the file's share
  EXPECT_DOUBLE_EQ(run.Done(written), 50.0 / 400);
  written += 110;  // its new content, a little longer (CR LF)
  EXPECT_DOUBLE_EQ(run.Done(written), 100.0 / 400);
  EXPECT_EQ(run.Next(written), "b.txt");
  EXPECT_DOUBLE_EQ(run.Done(written), 100.0 / 400);
  written += 300;
  EXPECT_DOUBLE_EQ(run.Done(written), 250.0 / 400);
  EXPECT_EQ(run.Next(written + 400), "");
  EXPECT_DOUBLE_EQ(run.Done(written + 400), 1.0);
}

}  // namespace
