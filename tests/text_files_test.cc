#include "text_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "content_sinks.h"
#include "line_rule.h"
#include "temp_dir.h"

namespace {

using namespace std::string_literals;

TEST(TextFiles, ReadAndWriteMakesLineEndsCrLf) {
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

// Pairs that match but leave the bytes as they are do not change them:
// a text replaced by itself, a pair undone by the next one, in every kind
// of file, with CR LF line ends or kept ends; a pair undone only in part
// does, and so does an LF file whose lines become CR LF.
TEST(TextFiles, PairsThatGiveTheBytesBackChangeNothing) {
  struct TCase {
    std::string what;
    std::string before;
    std::vector<std::pair<std::string, std::string>> pairs;
    bool keepEnds;
    bool changes;
  };
  const std::vector<TCase> cases = {
      {"itself", "a b\r\na\r\n", {{"a", "a"}}, false, false},
      {"undone", "x\r\ny\r\n", {{"x", "q"}, {"q", "x"}}, false, false},
      {"undone in part", "x q\r\n", {{"x", "q"}, {"q", "x"}}, false, true},
      {"longer, then back", "alt\r\n", {{"alt", "neu und"}, {"neu und", "alt"}}, false, false},
      {"one pair", "alt\r\n", {{"alt", "neu"}}, false, true},
      {"LF becomes CR LF", "a\n", {{"a", "a"}}, false, true},
      {"kept LF ends", "e\nf\re", {{"e", "e"}}, true, false},
      {"kept ends, undone", "e\nf", {{"e", "g"}, {"g", "e"}}, true, false},
      {"UTF-16",
       "\xFF\xFE"
       "a\0\r\0\n\0"s,
       {{"a", "a"}},
       false,
       false},
      {"UTF-16, one pair",
       "\xFF\xFE"
       "a\0\r\0\n\0"s,
       {{"a", "b"}},
       false,
       true},
  };
  TTempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("f", c.before);
    TLines lines = ReadLines(dir / "f");
    lines.KeepLineEnds(c.keepEnds);
    for (const auto& [search, replace] : c.pairs) lines.ReplaceAll(search, replace);
    EXPECT_EQ(lines.ChangesBytes(), c.changes);
    EXPECT_EQ(lines.ChangesBytes(), c.changes);  // the same when asked again
    EXPECT_EQ(lines.Text() != c.before, c.changes);
  }
}

// Lines that keep their ends: written as read, with the pairs applied; a
// file in which nothing matches gives its own bytes back (and is not
// changed), a piece gives its lines with their ends, and a UTF-16 file
// keeps its units.
TEST(TextFiles, LinesThatKeepTheirEnds) {
  struct TCase {
    std::string before;
    std::string search, replace;
    std::string after;
    bool changes;
  };
  const std::vector<TCase> cases = {
      {"a\r\nb\nc\rd", "a", "x", "x\r\nb\nc\rd", true},
      {"a\r\nb\nc\rd", "z", "x", "a\r\nb\nc\rd", false},
      {"a\nb", "a", "1\n2", "1\n2\nb", true},  // a line end brought in stays a byte of its line
      {"ab\nab\n", "ab", "", "\n\n", true},
      {"", "a", "b", "", false},
      {"\xFF\xFE"
       "a\0\n\0b\0"s,
       "a", "xy",
       "\xFF\xFE"
       "x\0y\0\n\0b\0"s,
       true},                                                             // UTF-16 LE, LF kept
      {"\xFE\xFF\0a\0\r\0\n"s, "q", "r", "\xFE\xFF\0a\0\r\0\n"s, false},  // UTF-16 BE
  };
  TTempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.before));
    dir.Write("f", c.before);
    TLines lines = ReadLines(dir / "f");
    lines.KeepLineEnds(true);
    lines.ReplaceAll(c.search, c.replace);
    EXPECT_EQ(lines.ChangesBytes(), c.changes);
    EXPECT_EQ(lines.Text(), c.after);
    EXPECT_EQ(lines.TextSize(), c.after.size());
  }
  dir.Write("f", "1\n2\r\n3\r4");
  TLines lines = ReadLines(dir / "f");
  lines.KeepLineEnds(true);
  TStringSink piece;
  ASSERT_TRUE(lines.WriteText(piece, 1, 2));
  EXPECT_EQ(piece.text, "2\r\n3\r");
  EXPECT_EQ(lines.TextSize(1, 2), piece.text.size());
  TStringSink last;
  ASSERT_TRUE(lines.WriteText(last, 3, 1));
  EXPECT_EQ(last.text, "4");
}

TEST(TextFiles, ErrorsNameThePathAsPassed) {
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

TEST(TextFiles, CannotOpenWhatIsNotAFile) {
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

TEST(TextFiles, MappedFilesGiveWhatReadFilesGive) {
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

TEST(TextFiles, AFileCutShortWhileMappedGivesAnErrorNotACrash) {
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
            "Datei " + (dir / "f.txt") + " wurde während der Bearbeitung geändert");
  EXPECT_FALSE(dir.Exists("kopie.txt"));
  EXPECT_EQ(error([&] { RewriteLines(dir / "f.txt", lines); }),
            "Datei " + (dir / "f.txt") + " wurde während der Bearbeitung geändert");
  EXPECT_EQ(dir.Read("f.txt"), text.substr(0, 4096));
}

// A file with a second name is written over in place, and the text it is
// written from is a view of that same file: a replacement that makes the
// text longer must not overtake the bytes still to be read.
TEST(TextFiles, AHardLinkedMappedFileGrowsInPlaceIntact) {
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

}  // namespace
