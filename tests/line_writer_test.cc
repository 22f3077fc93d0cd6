#include "line_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "content_sinks.h"
#include "line_rule.h"
#include "line_store.h"
#include "pair_apply.h"
#include "temp_dir.h"
#include "text_files.h"

// The text path has one strategy per kind of text (indexed, scanned line
// by line, one copy for one pair, the block pipeline with its side thread,
// counting in two halves). Each is checked here against the plain rule on
// random texts, with the sizes that switch strategies made tiny so that a
// few bytes of text cross every boundary.
namespace {

struct TExpected {
  std::vector<std::string> lines;  // as written, without CR LF
  size_t replacements = 0;
  std::string Image(size_t first, size_t count) const {
    std::string image;
    for (size_t i = first; i < first + count; ++i) image += lines[i] + "\r\n";
    return image;
  }
};

TExpected Expect(const std::string& text, const TPairs& pairs) {
  TExpected expected;
  for (const std::string& line : SplitPlainly(text)) {
    std::string replaced = line;
    for (const auto& [search, replace] : pairs) {
      replaced = ReplaceInLine(replaced, search, replace, &expected.replacements);
    }
    expected.lines.push_back(replaced);
  }
  return expected;
}

TLineStore Store(const std::string& text, const TLineTuning& tuning, const TPairs& pairs) {
  TByteBuffer bytes(text.size());
  if (!text.empty()) std::memcpy(bytes.data(), text.data(), text.size());
  TLineStore lines = TLineStore::FromBuffer(std::move(bytes), tuning);
  lines.pending = pairs;
  return lines;
}

std::string Write(TLineStore& lines, size_t first, size_t count) {
  TStringSink sink;
  EXPECT_TRUE(WriteLineImage(lines, sink, first, count));
  return sink.text;
}

const struct TTuningCase {
  const char* what;
  TLineTuning tuning;
} kTunings[] = {
    {"as shipped", TLineTuning{}},
    {"a block a byte, side thread always, one slot",
     TLineTuning{.halveCountFrom = 2, .block = 1, .sideThreadFrom = 0, .slots = 1, .copyWindow = 1}},
    {"small blocks, side thread from 8 bytes",
     TLineTuning{.halveCountFrom = 17, .block = 5, .sideThreadFrom = 8, .slots = 2, .copyWindow = 3}},
    {"blocks of a few lines, six slots",
     TLineTuning{.halveCountFrom = 33, .block = 16, .sideThreadFrom = 20, .slots = 6, .copyWindow = 64}},
};

TEST(LineWriter, EveryStrategyFollowsTheLineRule) {
  std::mt19937 random(2024);
  for (size_t round = 0; round < 4000; ++round) {
    const std::string text = RandomText(random, round);
    const TPairs pairs = RandomPairs(random);
    const TExpected expected = Expect(text, pairs);
    const size_t count = expected.lines.size();
    for (const TTuningCase& c : kTunings) {
      SCOPED_TRACE(testing::Message()
                   << c.what << ", round " << round << ", text " << testing::PrintToString(text) << ", pairs "
                   << testing::PrintToString(pairs));
      // The whole text at once, the pairs applied on the way out.
      TLineStore whole = Store(text, c.tuning, pairs);
      ASSERT_EQ(whole.count, count);
      ASSERT_EQ(CountReplacements(whole), expected.replacements);
      ASSERT_EQ(Write(whole, 0, count), expected.Image(0, count));
      ASSERT_EQ(CountReplacements(whole), expected.replacements);

      // The changes a dry run sees, with the count it gives.
      TLineStore seen = Store(text, c.tuning, pairs);
      std::string changes;
      std::string expectedChanges;
      const std::vector<std::string> before = SplitPlainly(text);
      for (size_t i = 0; i < count; ++i) {
        if (before[i] != expected.lines[i]) {
          expectedChanges += std::to_string(i + 1) + ":" + before[i] + ">" + expected.lines[i] + "|";
        }
      }
      const size_t made = ForEachLineChange(
          seen, [&](size_t number, std::string_view was, std::string_view, std::string_view now) {
            changes += std::to_string(number) + ":" + std::string(was) + ">" + std::string(now) + "|";
          });
      ASSERT_EQ(changes, expectedChanges);
      ASSERT_EQ(made, expected.replacements);

      // Pieces in order, as the splitter asks for them.
      TLineStore pieces = Store(text, c.tuning, pairs);
      std::string joined;
      for (size_t first = 0; first < count;) {
        const size_t n = std::min<size_t>(1 + random() % 3, count - first);
        joined += Write(pieces, first, n);
        first += n;
      }
      ASSERT_EQ(joined, expected.Image(0, count));

      // The first pairs applied in memory (in place, grown where the text
      // lies, or copied a window at a time), the rest on the way out, which
      // takes the index where a line end came in.
      TLineStore settled = Store(text, c.tuning, TPairs(pairs.begin(), pairs.begin() + pairs.size() / 2));
      ApplyPending(settled);
      settled.pending.assign(pairs.begin() + pairs.size() / 2, pairs.end());
      const TLineStore unsettled = settled;
      ASSERT_EQ(CountReplacements(settled), expected.replacements);
      settled = unsettled;
      ASSERT_EQ(Write(settled, 0, count), expected.Image(0, count));
      ASSERT_EQ(CountReplacements(settled), expected.replacements);
      ApplyPending(settled);
      for (size_t i = 0; i < count; ++i) ASSERT_EQ(settled.Line(i), expected.lines[i]) << "line " << i;
    }
  }
}

// A sink that fails after `commits` pieces.
class TFailingSink : public TContentSink {
 public:
  explicit TFailingSink(int commits) : left_(commits) {}
  bool Put(std::string_view) override { return left_-- > 0; }
  char* Chunk() override { return chunk_.data(); }
  bool Commit(size_t) override { return left_-- > 0; }

 private:
  int left_;
  std::vector<char> chunk_ = std::vector<char>(kChunkSize);
};

// A write that fails part way through the block pipeline, with blocks made
// ahead on the side thread, stops and says so, whenever it fails.
TEST(LineWriter, AFailingSinkStopsEveryStrategy) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += i % 5 ? "eine Zeile alt\n" : "noch eine\r\n";
  for (const TTuningCase& c : kTunings) {
    for (const TPairs& pairs : {TPairs{}, TPairs{{"alt", "neu"}}, TPairs{{"Zeile", "Z"}, {"alt", "neu"}}}) {
      for (int commits : {0, 1, 2}) {
        TLineStore lines = Store(text, c.tuning, pairs);
        TFailingSink sink(commits);
        EXPECT_FALSE(WriteLineImage(lines, sink, 0, lines.count)) << c.what << " " << commits;
      }
    }
  }
}

// A write that fails part way through a long text, while blocks are being
// made ahead on a side thread, stops cleanly and says so.
TEST(TextLines, AWriteThatFailsPartWayStopsTheWorkAhead) {
  TTempDir dir;
  dir.Write("f.txt", LargeText(400000));
  for (int commits : {0, 1, 3}) {
    TLines lines = ReadLines(dir / "f.txt");
    lines.ReplaceAll("Zeile", "Z");
    lines.ReplaceAll("alt", "neu");
    TFailingSink sink(commits);
    EXPECT_FALSE(lines.WriteText(sink)) << commits;
  }
}

}  // namespace
