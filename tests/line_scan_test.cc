#include "line_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "text_lines.h"

namespace {

// A large text is counted in two halves at once: a CR LF across the middle
// is one line end, and a NUL in either half makes it binary.
TEST(LineScan, LargeTextsCountAcrossTheirMiddle) {
  const size_t size = (size_t{8} << 20) + 2 * 4099;
  const size_t half = size / 2;
  struct TCase {
    const char* what;
    std::vector<std::pair<size_t, char>> bytes;  // placed over a text of lines
  };
  const TCase cases[] = {
      {"CR LF across the middle", {{half - 1, '\r'}, {half, '\n'}}},
      {"CR at the end of the first half", {{half - 1, '\r'}, {half, 'x'}}},
      {"LF at the start of the second half", {{half - 1, 'x'}, {half, '\n'}}},
      {"NUL in the second half", {{size - 5, '\0'}}},
      {"NUL in the first half", {{7, '\0'}}},
  };
  for (const TCase& c : cases) {
    std::string text(size, 'x');
    for (size_t i = 99; i < size; i += 100) text[i] = i % 300 == 99 ? '\r' : '\n';
    for (const auto& [at, byte] : c.bytes) text[at] = byte;
    size_t ends = 0;
    bool nul = false;
    for (size_t i = 0; i < size; ++i) {
      ends += text[i] == '\n' ? !(i > 0 && text[i - 1] == '\r') : text[i] == '\r';
      nul = nul || text[i] == '\0';
    }
    const bool open = text.back() != '\r' && text.back() != '\n';
    const TLines lines = TLines::FromText(text);
    EXPECT_EQ(lines.size(), ends + (open ? 1 : 0)) << c.what;
    EXPECT_EQ(lines.Kind() == TTextKind::kBinary, nul) << c.what;
  }
}

// Every text of up to 80 bytes from a few bytes that matter, counted
// whole, in two halves, and one byte at a time; and every line end found
// in order. The lengths cross the widths of the vector loops.
TEST(LineScan, CountsAndFindsWhateverTheLengthAndTheHalves) {
  std::mt19937 random(17);
  const char alphabet[] = {'a', '\r', '\n', '\0', 'b'};
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 81, 'a');
    for (char& c : text) c = alphabet[random() % 5];
    TLineCount plain;
    std::vector<size_t> ends;
    for (size_t i = 0; i < text.size(); ++i) {
      plain.crs += text[i] == '\r';
      plain.lfs += text[i] == '\n';
      plain.crLfs += text[i] == '\n' && i > 0 && text[i - 1] == '\r';
      plain.nul = plain.nul || text[i] == '\0';
      if (text[i] == '\r' || text[i] == '\n') ends.push_back(i);
    }
    for (size_t halveFrom : {size_t{2}, size_t{1} << 20}) {
      const TLineCount count = CountLineEndsOfText(text.data(), text.size(), halveFrom);
      ASSERT_EQ(count.crs, plain.crs) << testing::PrintToString(text);
      ASSERT_EQ(count.lfs, plain.lfs) << testing::PrintToString(text);
      ASSERT_EQ(count.crLfs, plain.crLfs) << testing::PrintToString(text);
      ASSERT_EQ(count.nul, plain.nul) << testing::PrintToString(text);
    }
    const size_t from = text.empty() ? 0 : random() % text.size();
    const size_t stopAfter = 1 + random() % 8;
    std::vector<size_t> found;
    ForEachLineEndByte(text.data(), from, text.size(), [&](size_t pos) {
      found.push_back(pos);
      return found.size() < stopAfter;
    });
    std::vector<size_t> expected;
    for (size_t pos : ends) {
      if (pos >= from && expected.size() < stopAfter) expected.push_back(pos);
    }
    ASSERT_EQ(found, expected) << testing::PrintToString(text) << " from " << from;
  }
}

}  // namespace
