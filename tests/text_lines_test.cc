#include "file_batch.h"
#include "text_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace {

using namespace std::string_literals;

std::vector<std::string> AsVector(const TLines& lines) {
  return std::vector<std::string>(lines.begin(), lines.end());
}

struct TSplitCase {
  std::string bytes;
  std::vector<std::string> lines;
};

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

TEST(TextLines, ReadAndWriteMakesLineEndsCrLf) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\r\nb\r\n", "a\r\nb\r\n"},  // unchanged only in this form
      {"a\nb", "a\r\nb\r\n"},       {"a\rb\r", "a\r\nb\r\n"},
      {"a\n\rb", "a\r\n\r\nb\r\n"}, {"a\0\nb"s, "a\0\nb"s},  // not text: written back as it came
  };
  TTempDir dir;
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(testing::PrintToString(before));
    dir.Write("f", before);
    WriteLines(dir / "f", ReadLines(dir / "f"));
    EXPECT_EQ(dir.Read("f"), after);
  }
}

TEST(TextLines, ListKeepsLinesInOneBuffer) {
  TLines lines;
  EXPECT_TRUE(lines.empty());
  lines.push_back("eins");
  lines.push_back("");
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

TEST(TextLines, ErrorsNameThePathAsPassed) {
  TTempDir dir;
  const std::string missing = dir / "fehlt.txt";
  try {
    ReadLines(missing);
    FAIL() << "no error";
  } catch (const TFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Datei " + missing + " kann nicht geöffnet werden");
  }
  const std::string noFolder = dir / "kein/ordner.txt";
  try {
    WriteLines(noFolder, TLines{"a"});
    FAIL() << "no error";
  } catch (const TFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Datei " + noFolder + " kann nicht erstellt werden");
  }
}

TEST(TextLines, CannotOpenWhatIsNotAFile) {
  TTempDir dir;
  std::filesystem::create_directory(dir / "sub");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const std::string& path : {dir / "sub", dir / "fifo", dir.Path() + "/", ""s, "a\0b"s}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(ReadLines(path), TFileError);
    EXPECT_THROW(WriteLines(path, TLines{"x"}), TFileError);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
}

}  // namespace

namespace {

// A file large enough to be mapped rather than read, with every kind of
// line end, empty lines, and lines that match the pairs below.
std::string LargeText(size_t lines, const char* lineEnd = nullptr) {
  const char* ends[] = {"\r\n", "\n", "\r", "\n\r"};
  std::string text;
  for (size_t i = 0; i < lines; ++i) {
    text += i % 7 == 0 ? "" : i % 3 == 0 ? "alt und alt" : "eine Zeile mit etwas Text " + std::to_string(i);
    text += lineEnd ? lineEnd : ends[i % 4];
  }
  return text + "offenes Ende alt";
}

std::string Image(const TLines& lines) {
  std::string image;
  for (std::string_view line : lines) image.append(line).append("\r\n");
  return image;
}

using TPairs = std::vector<std::pair<std::string, std::string>>;

TLines Replaced(TLines lines, const TPairs& pairs) {
  for (const auto& [search, replace] : pairs) lines.ReplaceAll(search, replace);
  return lines;
}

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
  TLines written = Replaced({"a"}, {{"a", "\r"}});
  EXPECT_EQ(written.Text(), "\r\r\n");
}

// The rule applied to one line as plainly as it is stated.
std::string ReplaceInLine(std::string line, const std::string& search, const std::string& replace,
                          size_t* count = nullptr) {
  std::string result;
  size_t from = 0;
  for (size_t at; (at = line.find(search, from)) != std::string::npos; from = at + search.size()) {
    result += line.substr(from, at - from) + replace;
    if (count) ++*count;
  }
  return result + line.substr(from);
}

// The line rule of a file, one byte at a time.
std::vector<std::string> SplitPlainly(const std::string& file) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\r' || file[i] == '\n') {
      if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      open = false;
    } else {
      line += file[i];
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

TEST(ReplaceAll, AgreesWithTheRuleLineByLineOnRandomText) {
  std::mt19937 random(4711);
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
    for (size_t n = random() % 6; n > 0; --n) {
      std::string line = text(6);
      line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }),
                 line.end());
      file += line + lineEnds[n == 1 ? random() % 4 : random() % 3];
    }
    std::vector<std::string> expected = SplitPlainly(file);
    TLines lines = TLines::FromText(file);
    if (round % 2 == 1) {
      lines.clear();
      for (const std::string& line : expected) lines.push_back(line);
    }
    const std::vector<std::string> before = expected;
    size_t count = 0;
    for (size_t n = 1 + random() % 3; n > 0; --n) {
      std::string search = text(3);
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
    const size_t seen =
        lines.ForEachChange([&](size_t number, std::string_view was, std::string_view, std::string_view now) {
          changes += std::to_string(number) + ":" + std::string(was) + ">" + std::string(now) + "|";
        });
    ASSERT_EQ(changes, expectedChanges) << "round " << round;
    ASSERT_EQ(seen, count) << "round " << round;
    ASSERT_EQ(lines.Replacements(), count) << "round " << round;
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

TEST(TextLines, MappedFilesGiveWhatReadFilesGive) {
  using TPairs = std::vector<std::pair<std::string, std::string>>;
  const TPairs pairSets[] = {
      {},
      {{"alt", "neu"}},
      {{"alt", "ein viel längerer Text"}},
      {{"alt", ""}, {"Zeile", "Z"}, {"Text", "\r"}, {"\r", "CR"}},
      {{"alt und alt", ""}, {"und", "\n"}},
      {{"e", "ee"}, {"ee", "e"}, {"eine", "keine"}},
  };
  TTempDir dir;
  for (const char* lineEnd : {static_cast<const char*>(nullptr), "\r\n", "\n"}) {
    const std::string text = LargeText(150000, lineEnd);  // some MiB: written behind
    ASSERT_GT(text.size(), 3u << 20);
    dir.Write("gross.txt", text);
    for (const TPairs& pairs : pairSets) {
      SCOPED_TRACE(testing::PrintToString(pairs) + (lineEnd ? " one line end" : " mixed"));
      TLines mapped = ReadLines(dir / "gross.txt");
      TLines inMemory = TLines::FromText(text);
      for (const auto& [search, replace] : pairs) {
        mapped.ReplaceAll(search, replace);
        inMemory.ReplaceAll(search, replace);
      }
      const TLines copy = mapped;
      WriteLines(dir / "neu.txt", mapped);  // the last pair on the way out
      const std::string expected = Image(inMemory);
      ASSERT_EQ(dir.Read("neu.txt"), expected);
      ASSERT_EQ(copy.TextSize(), expected.size());
      ASSERT_EQ(mapped.Replacements(), inMemory.Replacements());
      ASSERT_EQ(copy, inMemory);
    }
  }
}

TEST(TextLines, RangesInOrderAndOutOfOrder) {
  const TLines lines = TLines::FromText(LargeText(3000));
  const TLines indexed = TLines::FromText(LargeText(3000));
  ASSERT_EQ(indexed[0], "");  // builds its index
  auto range = [](const TLines& l, size_t first, size_t count) {
    TLines piece;
    for (size_t i = first; i < first + count; ++i) piece.push_back(l[i]);
    return piece.Text();
  };
  TTempDir dir;
  for (auto [first, count] : {std::pair<size_t, size_t>{0, 1000},
                              {1000, 1000},
                              {2000, 1001},
                              {5, 17},
                              {0, 3001},
                              {2999, 2},
                              {1000, 1}}) {
    SCOPED_TRACE(std::to_string(first) + "+" + std::to_string(count));
    TFileBatch batch(dir.Path(), 0644);
    batch.Write(dir / "teil.txt", lines, first, count);
    batch.Commit();
    EXPECT_EQ(dir.Read("teil.txt"), range(indexed, first, count));
    EXPECT_EQ(lines.TextSize(first, count), range(indexed, first, count).size());
  }
}

TEST(TextLines, AFileCutShortWhileMappedGivesAnErrorNotACrash) {
  TTempDir dir;
  const std::string text = LargeText(100000);
  dir.Write("f.txt", text);
  TLines lines = ReadLines(dir / "f.txt");
  lines.ReplaceAll("alt", "neu");
  ASSERT_EQ(::truncate((dir / "f.txt").c_str(), 4096), 0);  // another program cuts it
  auto error = [](const std::function<void()>& write) {
    try {
      write();
    } catch (const TFileError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // A copy made of it is not kept; the file itself is seen to have changed.
  EXPECT_EQ(error([&] { WriteLines(dir / "kopie.txt", lines); }),
            "Datei " + (dir / "f.txt") + " kann nicht geöffnet werden");
  EXPECT_FALSE(dir.Exists("kopie.txt"));
  EXPECT_EQ(error([&] { RewriteLines(dir / "f.txt", lines); }),
            "Datei " + (dir / "f.txt") + " wurde während der Bearbeitung geändert");
  EXPECT_EQ(dir.Read("f.txt"), text.substr(0, 4096));
}

// A file with a second name is written over in place, and the text it is
// written from is a view of that same file: a replacement that makes the
// text longer must not overtake the bytes still to be read.
TEST(TextLines, AHardLinkedMappedFileGrowsInPlaceIntact) {
  TTempDir dir;
  dir.Write("f.txt", LargeText(150000, "\n"));  // CR LF makes every line longer
  ASSERT_EQ(::link((dir / "f.txt").c_str(), (dir / "g.txt").c_str()), 0);
  for (const TPairs& pairs : {TPairs{{"nirgends", "x"}}, TPairs{{"Ende", "ENDE"}},
                              TPairs{{"alt", "ein viel längerer Text"}}, TPairs{{"e", "eee"}, {"Z", "zz"}}}) {
    SCOPED_TRACE(testing::PrintToString(pairs));
    TLines lines = ReadLines(dir / "f.txt");
    const TLines inMemory = Replaced(TLines::FromText(dir.Read("f.txt")), pairs);
    for (const auto& [search, replace] : pairs) lines.ReplaceAll(search, replace);
    RewriteLines(dir / "f.txt", lines);
    const std::string written = dir.Read("g.txt");
    const std::string expected = Image(inMemory);
    ASSERT_EQ(written.size(), expected.size());
    ASSERT_TRUE(written == expected)
        << "differs from byte "
        << std::mismatch(written.begin(), written.end(), expected.begin()).first - written.begin();
  }
}

// A write that fails part way through a long text, while blocks are being
// made ahead on a side thread, stops cleanly and says so.
TEST(TextLines, AWriteThatFailsPartWayStopsTheWorkAhead) {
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

// A large text is counted in two halves at once: a CR LF across the middle
// is one line end, and a NUL in either half makes it binary.
TEST(TextLines, LargeTextsCountAcrossTheirMiddle) {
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
