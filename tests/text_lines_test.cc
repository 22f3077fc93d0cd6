#include "text_lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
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
