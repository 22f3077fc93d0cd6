/*
 * Tests MatchesMask and SortNames, and TFileSelection, which lists the files of the directory
 * named in DirectoryText that match FilterText. TFileSelection keeps a tick for each name and one
 * selected index, and it reports errors through the UI port, whose calls the tests read back from
 * a log. Refresh reads both texts. A failed Refresh keeps the previous list, its ticks and its
 * selection, while a successful one clears the ticks and the selection. IsReady judges the current
 * texts together with the list of the last Refresh.
 */
#include "file_selection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>

#include "recording_ui_port.h"
#include "temp_dir.h"
#include "text_files.h"

namespace {

// Collects the listed names in index order, so that whole lists can be compared.
std::vector<std::string> Names(const TFileSelection& selection) {
  std::vector<std::string> names;
  for (int i = 0; i < selection.Count(); ++i) names.push_back(selection.Name(i));
  return names;
}

// Switches to a German locale for one test and back afterwards.
class TGermanLocale {
 public:
  // The current locale name is copied at once, because the next setlocale call may overwrite the
  // string it returned. ok_ stays false when the German locale is missing, and the destructor
  // restores the saved name in either case.
  TGermanLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~TGermanLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool Ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

// Matching ignores case. "*.*" also matches names without a dot, and an empty mask matches
// nothing. Bytes that are not UTF-8 match only themselves. A "*" in a name is an ordinary
// character. The "a*a*a*" case leaves many ways to place the stars, and it must still end in
// false.
TEST(Wildcards, MatchAsAUserExpects) {
  struct TCase {
    const char* mask;
    const char* name;
    bool match;
  };
  const TCase cases[] = {
      {"*", "abc", true},
      {"*.*", "abc", true},
      {"*.*", "a.b.c", true},
      {"*.*", ".x", true},
      {"*.txt", "a.txt", true},
      {"*.txt", "a.TXT", true},
      {"*.TXT", "a.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "atxt", false},
      {"a*.*", "abc", true},
      {"a*.*", "abc.txt", true},
      {"a*.*", "bac", false},
      {"A*", "abc", true},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"??.*", "ab", true},
      {"*b*", "abc", true},
      {"*b*", "ac", false},
      {"", "abc", false},
      {"*.*", "\xFF\xFE", true},
      {"\xFF", "\xFF", true},
      {"\xFF", "\xFE", false},
      {"a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"*.*", "*stern.txt", true},
      {"*", "*", true},
      {"*stern.txt", "*stern.txt", true},
      {"*x", "*", false},
      {"a*c", "a*bc", true},
      {"*.txt", "**.txt", true},
  };
  for (const TCase& c : cases) {
    // Prints the mask and the name of a failing case.
    EXPECT_EQ(MatchesMask(c.mask, c.name), c.match) << c.mask << " / " << c.name;
  }
}

// Umlauts such as the capital "Ä" only fold to lower case under a German locale, so the test is
// skipped when that locale is not installed.
TEST(Wildcards, FoldUmlautsInAGermanLocale) {
  TGermanLocale german;
  if (!german.Ok()) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  EXPECT_TRUE(MatchesMask("Ä*.TXT", "äpfel.txt"));
  EXPECT_TRUE(MatchesMask("*ß", "STRAß"));
  EXPECT_FALSE(MatchesMask("Ä*", "apfel"));
}

// Names sort without regard to case. When two names differ only in case, the upper-case one comes
// first. Digits compare one at a time, so "x10" sorts before "x9". Sorting the reversed input must
// give the same order, so equal keys never keep their input order.
TEST(SortOrder, CaseInsensitiveByLocaleAndStable) {
  TGermanLocale german;
  if (!german.Ok()) GTEST_SKIP() << "de_DE.UTF-8 not installed";
  struct TCase {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const TCase cases[] = {
      {{"d.txt", "B.txt", "a.txt"}, {"a.txt", "B.txt", "d.txt"}},
      {{"Zebra", "Bär", "Äpfel", "apfel"}, {"apfel", "Äpfel", "Bär", "Zebra"}},
      {{"a.txt", "A.txt", "b", "B"}, {"A.txt", "a.txt", "B", "b"}},
      {{"x10", "x9", "X1"}, {"X1", "x10", "x9"}},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> names = c.in;
    SortNames(names);
    EXPECT_EQ(names, c.out);
    std::vector<std::string> reversed(c.in.rbegin(), c.in.rend());
    SortNames(reversed);
    EXPECT_EQ(reversed, c.out) << "order depends on the input order";
  }
  // Names that are not UTF-8 still get one fixed place.
  std::vector<std::string> undecodable = {"b", "\xFF", "a", "\xFE"};
  std::vector<std::string> again = {"\xFE", "a", "\xFF", "b"};
  SortNames(undecodable);
  SortNames(again);
  EXPECT_EQ(undecodable, again);
}

// ui is declared before selection, so it is constructed first; selection receives it in its
// constructor, and members are built in declaration order.
class FileSelectionTest : public testing::Test {
 protected:
  FileSelectionTest() : selection(ui) {}
  TRecordingUiPort ui;
  TFileSelection selection;
  TTempDir dir;
};

// Only plain files and links to plain files are listed. Hidden dot files, directories (QK_BACKUP
// among them), the FIFO, broken links and links to directories are all left out. A read-only file
// is still listed. A filter that matches nothing makes IsReady false, and a blank filter gives an
// empty list without any error.
TEST_F(FileSelectionTest, ListsOnlyPlainVisibleFilesSorted) {
  dir.Write("d.txt", "");
  dir.Write("B.TXT", "");
  dir.Write("a.txt", "");
  dir.Write("ohne_punkt", "");
  dir.Write(".versteckt", "");
  dir.Write("nurlesen.txt", "");
  ::chmod((dir / "nurlesen.txt").c_str(), 0444);
  std::filesystem::create_directory(dir / "unterordner");
  std::filesystem::create_directory(dir / "QK_BACKUP");
  ::mkfifo((dir / "fifo").c_str(), 0600);
  std::filesystem::create_symlink("a.txt", dir / "verweis");
  std::filesystem::create_symlink("fehlt", dir / "kaputt");
  std::filesystem::create_symlink("unterordner", dir / "ordnerverweis");

  selection.DirectoryText = dir.Path();
  selection.Refresh();
  EXPECT_EQ(Names(selection),
            (std::vector<std::string>{"a.txt", "B.TXT", "d.txt", "nurlesen.txt", "ohne_punkt", "verweis"}));
  EXPECT_EQ(ui.Log(), "");

  // Spaces and tabs around the mask are trimmed before it is matched.
  selection.FilterText = "  *.txt\t";
  selection.Refresh();
  EXPECT_EQ(Names(selection), (std::vector<std::string>{"a.txt", "B.TXT", "d.txt", "nurlesen.txt"}));
  EXPECT_TRUE(selection.IsReady());

  selection.FilterText = "*.doc";
  selection.Refresh();
  EXPECT_EQ(selection.Count(), 0);
  EXPECT_FALSE(selection.IsReady());

  selection.FilterText = "*.txt";
  selection.Refresh();
  selection.FilterText = "   ";
  selection.Refresh();
  EXPECT_EQ(selection.Count(), 0);
  EXPECT_EQ(ui.Log(), "");
}

// Refresh clears the ticks and the selection even when the files are unchanged. An unknown
// directory shows one error and keeps everything as it was. A blank directory text fails with no
// message, so the log stays the same.
TEST_F(FileSelectionTest, RefreshUnticksAndFailedRefreshKeepsEverything) {
  dir.Write("a.txt", "");
  dir.Write("b.txt", "");
  selection.DirectoryText = dir.Path();
  selection.Refresh();
  selection.SetChecked(1, true);
  selection.Select(1);

  selection.Refresh();
  EXPECT_FALSE(selection.Checked(1));
  EXPECT_EQ(selection.SelectedIndex(), -1);

  selection.SetChecked(0, true);
  selection.Select(0);
  selection.DirectoryText = "Bitte wählen Sie ein Verzeichnis aus...";
  selection.Refresh();
  // The error quotes the directory text with a "/" added after it.
  EXPECT_EQ(ui.Log(), "ShowError Unbekanntes Verzeichnis: Bitte wählen Sie ein Verzeichnis aus.../\n");
  selection.DirectoryText = " \t ";
  selection.Refresh();
  EXPECT_EQ(ui.Log(), "ShowError Unbekanntes Verzeichnis: Bitte wählen Sie ein Verzeichnis aus.../\n");
  EXPECT_EQ(Names(selection), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(selection.Checked(0));
  EXPECT_EQ(selection.SelectedIndex(), 0);
}

// The directory text is trimmed of whitespace but keeps its trailing slash, so FilePath adds a
// second "/". The doubled slash still opens the file.
TEST_F(FileSelectionTest, PathsJoinTheTrimmedDirectoryAsItStands) {
  dir.Write("a.txt", "x");
  selection.DirectoryText = "  " + dir.Path() + "/\r\n";
  EXPECT_EQ(selection.Directory(), dir.Path() + "/");
  selection.Refresh();
  ASSERT_EQ(selection.Count(), 1);
  EXPECT_EQ(selection.FilePath(0), dir.Path() + "//a.txt");
  EXPECT_EQ(ReadLines(selection.FilePath(0)), TLines{"x"});
}

// ListDirectory fills the caller's vector and leaves the selection's own list and ticks alone. It
// lists the same kinds of names as Refresh, so the hidden ".h" is dropped. An empty path fails
// without a message, and an unknown one shows an error. On failure the vector keeps its old
// contents. A blank mask succeeds with an empty list.
TEST_F(FileSelectionTest, ListDirectoryIntoAnotherListLeavesTheSelection) {
  dir.Write("a.txt", "");
  std::filesystem::create_directory(dir / "QK_BACKUP");
  dir.Write("QK_BACKUP/z.txt", "");
  dir.Write("QK_BACKUP/.h", "");
  selection.DirectoryText = dir.Path();
  selection.Refresh();
  selection.SetChecked(0, true);

  std::vector<std::string> other = {"alt"};
  EXPECT_TRUE(selection.ListDirectory(dir.Path() + "/QK_BACKUP/", "*.*", other));
  EXPECT_EQ(other, std::vector<std::string>{"z.txt"});
  EXPECT_EQ(Names(selection), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(selection.Checked(0));

  other = {"alt"};
  EXPECT_FALSE(selection.ListDirectory("", "*.*", other));
  EXPECT_FALSE(selection.ListDirectory(dir.Path() + "/fehlt/", "*.*", other));
  EXPECT_EQ(other, std::vector<std::string>{"alt"});
  EXPECT_EQ(ui.Log(), "ShowError Unbekanntes Verzeichnis: " + dir.Path() + "/fehlt/\n");
  EXPECT_TRUE(selection.ListDirectory(dir.Path() + "/", "", other));  // blank mask: nothing
  EXPECT_TRUE(other.empty());
}

// IsReady needs at least one listed file, a non-blank filter and a non-blank directory text, and
// no tick. It reads the texts as they stand now, without a Refresh. CheckAll and UncheckAll leave
// the selected index as it was.
TEST_F(FileSelectionTest, TicksAndReadiness) {
  selection.CheckAll();  // empty list: nothing to do
  EXPECT_FALSE(selection.IsReady());
  dir.Write("a.txt", "");
  dir.Write("b.txt", "");
  selection.DirectoryText = dir.Path();
  selection.Refresh();
  EXPECT_TRUE(selection.IsReady());  // no tick needed
  selection.Select(1);
  selection.CheckAll();
  EXPECT_TRUE(selection.Checked(0) && selection.Checked(1));
  selection.UncheckAll();
  EXPECT_FALSE(selection.Checked(0) || selection.Checked(1));
  EXPECT_EQ(selection.SelectedIndex(), 1);
  selection.FilterText = "\t";
  EXPECT_FALSE(selection.IsReady());
  selection.FilterText = "*";
  selection.DirectoryText = " ";
  EXPECT_FALSE(selection.IsReady());
}

// Each text is tried once as the directory with a plain mask, and once as the mask on the real
// directory. Afterwards all seven awkward files must still be listed, and each must still read
// back as the single line it was written with.
TEST_F(FileSelectionTest, AwkwardTextsNeverBreakAnything) {
  const std::string awkwardNames[] = {"zeile\numbruch",    "-r",        "--help",
                                      "\xFF\xFEungueltig", "tab\there", std::string(250, 'x'),
                                      "*stern.txt"};
  for (const std::string& name : awkwardNames) dir.Write(name, "inhalt");
  const std::string texts[] = {"",
                               "   ",
                               std::string("\x01\x02\x1f", 3),
                               std::string(10000, 'a'),
                               "zeile\numbruch",
                               "\xC3\x28\xFF",
                               "-rf",
                               "--",
                               "*",
                               "?",
                               "[a]",
                               "../*",
                               "/",
                               std::string(10000, '*') + "b"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    selection.DirectoryText = text;
    selection.FilterText = "*.*";
    selection.Refresh();
    selection.DirectoryText = dir.Path();
    selection.FilterText = text;
    selection.Refresh();
  }
  selection.FilterText = "*.*";
  selection.Refresh();
  ASSERT_EQ(selection.Count(), 7);
  for (int i = 0; i < selection.Count(); ++i) {
    EXPECT_EQ(ReadLines(selection.FilePath(i)), TLines{"inhalt"}) << selection.Name(i);
  }
}

}  // namespace
