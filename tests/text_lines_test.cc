#include "text_lines.h"

#include <gtest/gtest.h>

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
      {"a\n\rb", "a\r\n\r\nb\r\n"},
      {"a\0\nb"s, "a\0\nb"s},  // not text: written back as it came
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
