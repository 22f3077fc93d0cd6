// Which files a run writes: each file once whatever its names, files whose
// bytes would not change left untouched, the undo giving back the copies'
// bytes, and Windows files searched in their own character set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backup.h"
#include "replace_run.h"
#include "run_fixture.h"
#include "splitter.h"

namespace {

using namespace std::string_literals;

class RunFilesTest : public TRunFixture {
 protected:
  void Run(const TReplaceOptions& options = {}) { ReplaceInFiles(selection, pairs, ui, options); }
  void Undo() { RestoreFromBackup(selection, backupFiles, ui); }
  std::string LastInfo() const {
    const std::string log = ui.Log();
    const size_t at = log.rfind("ShowInfo ");
    return at == std::string::npos ? "" : log.substr(at + 9, log.find("\nSetBusy off", at) - at - 9);
  }
};

// Two names for one file: the run handles the first in the list's order,
// names the others, copies the file once, and the undo gives back the
// original under every name.
TEST_F(RunFilesTest, EachFileOnceWhateverItsNames) {
  struct TCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>>
        links;         // name, target; a hard link where target starts with '='
    std::string file;  // the one real file's name
    std::string message;
    size_t dryRunReplacements;
  };
  const TCase cases[] = {
      {"two hard links",
       {{"h2.txt", "=h1.txt"}},
       "h1.txt",
       "\nNicht bearbeitet (gleiche Datei wie h1.txt): h2.txt",
       1},
      {"two symbolic links after the file",
       {{"l1.txt", "b.txt"}, {"l2.txt", "b.txt"}},
       "b.txt",
       "\nNicht bearbeitet (gleiche Datei wie b.txt): l1.txt, l2.txt",
       1},
      {"a symbolic link before the file",
       {{"a.txt", "b.txt"}},
       "b.txt",
       "\nNicht bearbeitet (gleiche Datei wie a.txt): b.txt",
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTempDir fresh;
    selection.DirectoryText = fresh.Path();
    fresh.Write(c.file, "a");
    for (const auto& [name, target] : c.links) {
      if (target[0] == '=') {
        ASSERT_EQ(::link((fresh / target.substr(1)).c_str(), (fresh / name).c_str()), 0);
      } else {
        ASSERT_EQ(::symlink(target.c_str(), (fresh / name).c_str()), 0);
      }
    }
    selection.Refresh();
    selection.CheckAll();
    pairs.Clear();
    pairs.Add("a", "aa");
    size_t predicted = 0;
    TReplaceOptions dry;
    dry.dryRun = true;
    dry.onFile = [&](const TFileOutcome& file) { predicted += file.replacements; };
    Run(dry);
    EXPECT_EQ(predicted, c.dryRunReplacements);
    ui.BackupOn = true;
    Run();
    EXPECT_EQ(fresh.Read(c.file), "aa\r\n");
    EXPECT_EQ(LastInfo(), "Suchen && Ersetzen erfolgreich durchgeführt.\n1 Ersetzung in 1 von " +
                              std::to_string(1 + c.links.size()) + " Dateien" + c.message);
    EXPECT_EQ(fresh.Names("QK_BACKUP").size(), 1u);
    Undo();
    EXPECT_EQ(fresh.Read(c.file), "a\r\n");  // the copy's bytes: the lines as read, with CR LF
    for (const auto& [name, target] : c.links) EXPECT_EQ(fresh.Read(name), "a\r\n") << name;
    EXPECT_FALSE(fresh.Exists("QK_BACKUP"));
  }
}

// A link to a file in another folder is one name of it like any other: the
// file there is written, the link stays.
TEST_F(RunFilesTest, ALinkIntoAnotherFolderIsFollowedOnce) {
  TTempDir other;
  other.Write("ziel.txt", "alt");
  ASSERT_EQ(::symlink((other / "ziel.txt").c_str(), (dir / "l.txt").c_str()), 0);
  List({{"m.txt", "alt"}});
  pairs.Add("alt", "neu");
  Run();
  EXPECT_EQ(other.Read("ziel.txt"), "neu\r\n");
  EXPECT_EQ(dir.Read("m.txt"), "neu\r\n");
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "l.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(LastInfo(), "Suchen && Ersetzen erfolgreich durchgeführt.\n2 Ersetzungen in 2 von 2 Dateien");
}

TEST_F(RunFilesTest, TheSplitterSplitsAFileOnceAndDeletesOnlyTheNameItSplit) {
  List({{"h1.txt", "1\n2\n3\n"}});
  ASSERT_EQ(::link((dir / "h1.txt").c_str(), (dir / "h2.txt").c_str()), 0);
  selection.Refresh();
  selection.CheckAll();
  ui.DeleteOrigOn = true;
  SplitFiles(selection, "2", ui);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"1_h1.txt", "2_h1.txt", "h2.txt"}));
  EXPECT_EQ(dir.Read("h2.txt"), "1\n2\n3\n");
  EXPECT_EQ(LastInfo(),
            "Aufteilung der Dateien durchgeführt.\n1 Datei in 2 Teile aufgeteilt\n"
            "Nicht bearbeitet (gleiche Datei wie h1.txt): h2.txt");
}

// A file is written only where its bytes change: with CR LF throughout and
// no match it keeps its inode and times; its backup copy is still made.
TEST_F(RunFilesTest, FilesWhoseBytesWouldNotChangeAreNotWritten) {
  struct TCase {
    const char* name;
    std::string bytes;
    bool written;
  };
  const TCase cases[] = {
      {"crlf.txt", "eins\r\nzwei\r\n", false},
      {"leer.txt", "", false},
      {"treffer.txt", "eins\r\nalt\r\n", true},
      {"lf.txt", "eins\nzwei\n", true},
      {"offen.txt", "eins\r\nzwei", true},
      {"cr.txt", "eins\rzwei\r", true},
      {"utf16.txt",
       "\xFF\xFE"
       "e\0i\0n\0s\0\r\0\n\0"s,
       false},
      {"utf16lf.txt",
       "\xFF\xFE"
       "e\0i\0n\0s\0\n\0"s,
       true},
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const TCase& c : cases) files.emplace_back(c.name, c.bytes);
  List(files);
  std::vector<struct stat> before;
  for (const TCase& c : cases) before.push_back(StatOf(dir / c.name));
  ::usleep(20000);  // a rewrite would show in the times
  pairs.Add("alt", "neu");
  std::vector<std::pair<std::string, bool>> outcomes;
  TReplaceOptions options;
  options.onFile = [&](const TFileOutcome& file) { outcomes.emplace_back(file.name, file.written); };
  ui.BackupOn = true;
  Run(options);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const struct stat after = StatOf(dir / c.name);
    const bool same = after.st_ino == before[i].st_ino &&
                      after.st_mtim.tv_nsec == before[i].st_mtim.tv_nsec &&
                      after.st_mtim.tv_sec == before[i].st_mtim.tv_sec;
    EXPECT_EQ(same, !c.written);
    EXPECT_TRUE(dir.Exists("QK_BACKUP/" + std::string(c.name)));
  }
  std::sort(outcomes.begin(), outcomes.end());
  for (const TCase& c : cases) {
    const auto it =
        std::find_if(outcomes.begin(), outcomes.end(), [&](const auto& o) { return o.first == c.name; });
    ASSERT_NE(it, outcomes.end());
    EXPECT_EQ(it->second, c.written) << c.name;
  }
}

// The undo writes back the bytes of every copy: those the tool wrote hold
// the lines with CR LF, one the user put there comes back as it stands.
TEST_F(RunFilesTest, TheUndoGivesBackTheCopysBytes) {
  List({{"lf.txt", "alt\nx"}});
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  Run();
  dir.Write("QK_BACKUP/eigen.txt", "a\nb\xFC");
  Undo();
  EXPECT_EQ(dir.Read("lf.txt"), "alt\r\nx\r\n");
  EXPECT_EQ(dir.Read("eigen.txt"), "a\nb\xFC");
}

// German text in a file saved by a Windows program: the pairs typed in
// UTF-8 are looked for in Windows-1252 there.
TEST_F(RunFilesTest, WindowsFilesAreSearchedInWindows1252) {
  List({{"brief.txt",
         "Sehr geehrter Herr M\xFCller,\r\nGr\xFC\xDF"
         "e\r\n"},
        {"utf8.txt",
         "Gr\xC3\xBC\xC3\x9F"
         "e\r\n"},
        {"ohm.txt", "Widerstand in Ohm\r\n"},
        {"volt.txt", "Spannung in Volt\r\n"}});
  pairs.Add("Grüße", "Grüße aus Köln");
  pairs.Add("Ohm", "Ω");
  std::vector<std::pair<std::string, TCharset>> charsets;
  TReplaceOptions options;
  options.onFile = [&](const TFileOutcome& file) { charsets.emplace_back(file.name, file.charset); };
  Run(options);
  EXPECT_EQ(dir.Read("brief.txt"),
            "Sehr geehrter Herr M\xFCller,\r\nGr\xFC\xDF"
            "e aus K\xF6ln\r\n");
  EXPECT_EQ(dir.Read("utf8.txt"), "Grüße aus Köln\r\n");
  EXPECT_EQ(dir.Read("ohm.txt"), "Widerstand in Ω\r\n");  // ASCII is UTF-8
  EXPECT_EQ(dir.Read("volt.txt"), "Spannung in Volt\r\n");
  EXPECT_EQ(charsets, (std::vector<std::pair<std::string, TCharset>>{{"brief.txt", TCharset::kWindows1252},
                                                                     {"ohm.txt", TCharset::kUtf8},
                                                                     {"utf8.txt", TCharset::kUtf8},
                                                                     {"volt.txt", TCharset::kUtf8}}));

  // Ω has no byte in Windows-1252: a Windows file where it would go in is
  // left as it is, without a copy, and named.
  dir.Write("ohm1252.txt",
            "R in Ohm, \xB5"
            "A\r\n");
  selection.Refresh();
  selection.CheckAll();
  ui.BackupOn = true;
  Run();
  EXPECT_EQ(dir.Read("ohm1252.txt"),
            "R in Ohm, \xB5"
            "A\r\n");
  EXPECT_FALSE(dir.Exists("QK_BACKUP/ohm1252.txt"));
  EXPECT_EQ(LastInfo(),
            "Suchen && Ersetzen erfolgreich durchgeführt.\n2 Ersetzungen in 2 von 5 Dateien\n"
            "Nicht bearbeitet (Zeichen nicht in Windows-1252): ohm1252.txt");

  // Forced, every 8-bit file is taken to be in the one given.
  dir.Write("brief.txt",
            "Gr\xFC\xDF"
            "e\r\n");
  pairs.Clear();
  pairs.Add("Grüße", "x");
  TReplaceOptions utf8;
  utf8.charset = TCharset::kUtf8;
  Run(utf8);
  EXPECT_EQ(dir.Read("brief.txt"),
            "Gr\xFC\xDF"
            "e\r\n");
}

}  // namespace
