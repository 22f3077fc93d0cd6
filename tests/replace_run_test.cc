/*
 * Drives ReplaceInFiles and RestoreFromBackup on a temporary directory through a TRecordingUiPort,
 * so each test compares the whole sequence of busy, label, progress, question and message calls
 * together with the bytes left on disk. The fixture's TFileSelection is bound to the same port the
 * run reports to. List writes the files, refreshes the selection and ticks rows by their index in
 * the new listing. Backups land in the directory's QK_BACKUP folder, and rewritten files and their
 * copies both come out with CR LF line ends.
 */
#include "replace_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "backup.h"
#include "recording_ui_port.h"
#include "temp_dir.h"
#include "text_files.h"

namespace {

using namespace std::string_literals;

class ReplaceRunTest : public testing::Test {
 protected:
  // selection is declared after ui, so the port it is bound to exists when selection is
  // constructed; the directory text is set in the body, once dir has its path.
  ReplaceRunTest() : selection(ui) { selection.DirectoryText = dir.Path(); }

  // Writes the files, lists them and ticks the given ones.
  void List(const std::vector<std::pair<std::string, std::string>>& files, const std::vector<int>& ticks) {
    for (const auto& [name, bytes] : files) dir.Write(name, bytes);
    selection.Refresh();
    for (int i : ticks) selection.SetChecked(i, true);
  }
  void Run() { ReplaceInFiles(selection, pairs, ui); }
  // RestoreFromBackup fills backupFiles with the names of the copies it restored, in an order the
  // tests do not rely on.
  void Undo() { RestoreFromBackup(selection, backupFiles, ui); }

  TTempDir dir;
  TRecordingUiPort ui;
  TFileSelection selection;
  TPairList pairs;
  std::vector<std::string> backupFiles;
};

// The question AskYesNo gets when backups are off; runs with BackupOn never record it.
const char kQuestion[] =
    "AskYesNo Mit dieser Einstellung werden keine \nSicherheits-Kopien erstellt!\nTrotzdem weiter?\n";

TEST_F(ReplaceRunTest, ReplacesInEveryTickedFileWithBackups) {
  List({{"a.txt", "alt x\nalt"}, {"b.txt", "nichts"}, {"c.txt", "alt\r\n"}, {"d.txt", "alt"}}, {0, 1, 2});
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  Run();
  // For each file, the overall bar steps and its label counts ticked files, events are let
  // through, and then the file bar ranges over the file's lines (2 for a.txt), steps once per line
  // and is set to its end. The summary counts 2 matches in a.txt and 1 in c.txt, so 3 replacements
  // in 2 of 3 files, and the port receives && for the ampersand.
  EXPECT_EQ(ui.Log(),
            "SetBusy on\n"
            "SetProgressRange pbAllFiles 0\n"
            "ProcessEvents\n"
            "SetProgressRange pbAllFiles 3\n"
            "StepProgress pbAllFiles\n"
            "SetLabel lAllFiles Datei 1 / 3\n"
            "ProcessEvents\n"
            "SetLabel lFile Datei: a.txt\n"
            "SetProgressRange pbFile 2\n"
            "ProcessEvents\n"
            "StepProgress pbFile x2\n"
            "SetProgressPosition pbFile 2\n"
            "StepProgress pbAllFiles\n"
            "SetLabel lAllFiles Datei 2 / 3\n"
            "ProcessEvents\n"
            "SetLabel lFile Datei: b.txt\n"
            "SetProgressRange pbFile 1\n"
            "ProcessEvents\n"
            "StepProgress pbFile\n"
            "SetProgressPosition pbFile 1\n"
            "StepProgress pbAllFiles\n"
            "SetLabel lAllFiles Datei 3 / 3\n"
            "ProcessEvents\n"
            "SetLabel lFile Datei: c.txt\n"
            "SetProgressRange pbFile 1\n"
            "ProcessEvents\n"
            "StepProgress pbFile\n"
            "SetProgressPosition pbFile 1\n"
            "SetProgressPosition pbAllFiles 3\n"
            "ShowInfo Suchen && Ersetzen erfolgreich durchgeführt.\n"
            "3 Ersetzungen in 2 von 3 Dateien\n"
            "SetBusy off\n");
  EXPECT_EQ(dir.Read("a.txt"), "neu x\r\nneu\r\n");
  EXPECT_EQ(dir.Read("b.txt"), "nichts\r\n");  // rewritten without a match
  EXPECT_EQ(dir.Read("c.txt"), "neu\r\n");
  EXPECT_EQ(dir.Read("d.txt"), "alt");  // not ticked
  EXPECT_EQ(dir.Names("QK_BACKUP"), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
  // The copy is written with the same CR LF line ends, not as the original bytes.
  EXPECT_EQ(dir.Read("QK_BACKUP/a.txt"), "alt x\r\nalt\r\n");
  EXPECT_TRUE(BackupFolderExists(selection));
}

TEST_F(ReplaceRunTest, GuardEndsSilently) {
  struct TCase {
    const char* what;
    std::string directory;
    std::string filter;
    bool listed;
    bool withPair;
  };
  // Each case first lists and ticks a.txt under the real path and then blanks one field, so the
  // guard checks the texts and pairs and not only the list; it ends before the backup question is
  // asked.
  const TCase cases[] = {{"blank directory", " ", "*.*", true, true},
                         {"blank filter", dir.Path(), " \t", true, true},
                         {"no names", dir.Path(), "*.*", false, true},
                         {"no pairs", dir.Path(), "*.*", true, false}};
  for (const TCase& c : cases) {
    TRecordingUiPort port;
    TFileSelection s(port);
    TPairList p;
    dir.Write("a.txt", "alt");
    s.DirectoryText = dir.Path();
    if (c.listed) s.Refresh();
    if (s.Count() > 0) s.SetChecked(0, true);
    s.DirectoryText = c.directory;
    s.FilterText = c.filter;
    if (c.withPair) p.Add("alt", "neu");
    ReplaceInFiles(s, p, port);
    EXPECT_EQ(port.Log(), "SetBusy on\nSetBusy off\n") << c.what;
    EXPECT_EQ(dir.Read("a.txt"), "alt") << c.what;
  }
}

TEST_F(ReplaceRunTest, OnlyNoToTheQuestionEndsTheRun) {
  List({{"a.txt", "alt"}}, {0});
  pairs.Add("alt", "neu");
  ui.Answers = {TAnswer::No};
  Run();
  EXPECT_EQ(ui.Log(), std::string("SetBusy on\n") + kQuestion + "SetBusy off\n");
  EXPECT_EQ(dir.Read("a.txt"), "alt");

  // Closing the box counts as Yes; without backups no QK_BACKUP folder appears.
  for (TAnswer answer : {TAnswer::Yes, TAnswer::Closed}) {
    dir.Write("a.txt", "alt");
    ui.ClearLog();
    ui.Answers = {answer};
    Run();
    EXPECT_EQ(ui.FirstLines(2), std::string("SetBusy on\n") + kQuestion);
    EXPECT_EQ(dir.Read("a.txt"), "neu\r\n");
    EXPECT_FALSE(dir.Exists("QK_BACKUP"));
  }
}

TEST_F(ReplaceRunTest, NothingTickedStillSucceeds) {
  List({{"a.txt", "alt"}}, {});
  pairs.Add("alt", "neu");
  Run();
  // Even with nothing ticked, the question is asked and the success message is shown with zero
  // counts.
  EXPECT_EQ(ui.Log(), std::string("SetBusy on\n") + kQuestion +
                          "SetProgressRange pbAllFiles 0\n"
                          "ProcessEvents\n"
                          "SetProgressRange pbAllFiles 0\n"
                          "SetProgressPosition pbAllFiles 0\n"
                          "ShowInfo Suchen && Ersetzen erfolgreich durchgeführt.\n"
                          "0 Ersetzungen in 0 von 0 Dateien\n"
                          "SetBusy off\n");
  EXPECT_EQ(dir.Read("a.txt"), "alt");
}

TEST_F(ReplaceRunTest, BackupFolderThatCannotBeCreatedStopsBeforeAnyWrite) {
  List({{"a.txt", "alt"}, {"b.txt", "alt"}}, {0, 1});
  // A plain file named QK_BACKUP blocks the folder. The error comes once the first file is
  // reached, after its count label but before its name or any write.
  dir.Write("QK_BACKUP", "eine Datei im Weg");
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  // BackupFolderExists is false for a file of that name.
  EXPECT_FALSE(BackupFolderExists(selection));
  Run();
  EXPECT_EQ(ui.Log(),
            "SetBusy on\n"
            "SetProgressRange pbAllFiles 0\n"
            "ProcessEvents\n"
            "SetProgressRange pbAllFiles 2\n"
            "StepProgress pbAllFiles\n"
            "SetLabel lAllFiles Datei 1 / 2\n"
            "ProcessEvents\n"
            "ShowError Unterverzeichnis \"QK_BACKUP\" konnte nicht erstellt werden!\n"
            "SetBusy off\n");
  EXPECT_EQ(dir.Read("a.txt"), "alt");
  EXPECT_EQ(dir.Read("QK_BACKUP"), "eine Datei im Weg");
}

TEST_F(ReplaceRunTest, FileErrorStopsTheRunAndKeepsEarlierChanges) {
  List({{"a.txt", "alt"}, {"b.txt", "alt"}, {"c.txt", "alt"}}, {0, 1, 2});
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  // b.txt is deleted after listing, so it is still ticked when the run reaches it.
  std::filesystem::remove(dir / "b.txt");
  try {
    Run();
    FAIL() << "no error";
  } catch (const TFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Datei " + dir.Path() + "/b.txt kann nicht geöffnet werden");
  }
  EXPECT_EQ(ui.LastLines(3), "SetLabel lAllFiles Datei 2 / 3\nProcessEvents\nSetBusy off\n");
  EXPECT_EQ(dir.Read("a.txt"), "neu\r\n");
  EXPECT_EQ(dir.Read("QK_BACKUP/a.txt"), "alt\r\n");
  EXPECT_EQ(dir.Read("c.txt"), "alt");

  // A file that cannot be written back: its copy has been saved already.
  dir.Write("b.txt", "alt");
  ::chmod((dir / "b.txt").c_str(), 0444);
  // Unticking a.txt makes b.txt the first file, and the folder already exists from the run above.
  selection.SetChecked(0, false);
  EXPECT_THROW(Run(), TFileError);
  EXPECT_EQ(dir.Read("b.txt"), "alt");
  // The copy is saved before the file is rewritten, so it is there even though the write-back
  // failed.
  EXPECT_EQ(dir.Read("QK_BACKUP/b.txt"), "alt\r\n");
}

TEST_F(ReplaceRunTest, ChangesMadeWhileEventsAreHandledApplyToLaterFiles) {
  List({{"a.txt", "alt"}, {"b.txt", "alt"}, {"c.txt", "alt"}}, {0, 1, 2});
  pairs.Add("alt", "neu");
  int calls = 0;
  ui.OnProcessEvents = [&] {
    if (++calls == 2) {  // while the count label shows the first file
      selection.SetChecked(2, false);
      pairs.Add("neu", "NEU");
    }
  };
  Run();
  // The new pair already applies to a.txt, because ticks and pairs are read after each file's
  // events. Pairs run in order, so alt becomes neu and then NEU. c.txt gets no count label at all,
  // while the total stays 3.
  EXPECT_EQ(dir.Read("a.txt"), "NEU\r\n");
  EXPECT_EQ(dir.Read("b.txt"), "NEU\r\n");
  EXPECT_EQ(dir.Read("c.txt"), "alt");
  EXPECT_NE(ui.Log().find("SetLabel lAllFiles Datei 2 / 3\n"), std::string::npos);
  EXPECT_EQ(ui.Log().find("Datei 3 / 3"), std::string::npos);

  // A list refilled meanwhile ends the loop where it no longer reaches.
  List({}, {0, 1, 2});
  calls = 0;
  ui.OnProcessEvents = [&] {
    if (++calls == 2) {
      std::filesystem::remove(dir / "b.txt");
      std::filesystem::remove(dir / "c.txt");
      selection.Refresh();
    }
  };
  // b.txt and c.txt vanish mid-run and the list shrinks to one entry; the loop checks the current
  // list size and ends without throwing.
  EXPECT_NO_THROW(Run());
}

TEST_F(ReplaceRunTest, TwoRunsThenUndoRestoresTheTextBeforeTheLatestBackup) {
  // Run 1 backs up a and b with 1; run 2 backs up only a, replacing its copy with 2; run 3 changes
  // both to 3 without copies.
  List({{"a.txt", "1"}, {"b.txt", "1\n"}, {"c.txt", "1"}}, {0, 1});
  pairs.Add("1", "2");
  ui.BackupOn = true;
  Run();
  selection.SetChecked(1, false);
  pairs.Clear();
  pairs.Add("2", "3");
  Run();
  ui.BackupOn = false;  // a run without backups: its changes are lost by the undo
  selection.SetChecked(1, true);
  Run();
  EXPECT_EQ(dir.Read("a.txt"), "3\r\n");
  ui.ClearLog();
  // The undo takes each file from its copy, a.txt from run 2's and b.txt from run 1's, then
  // removes the folder.
  Undo();
  EXPECT_EQ(dir.Read("a.txt"), "2\r\n");
  EXPECT_EQ(dir.Read("b.txt"), "1\r\n");
  EXPECT_EQ(dir.Read("c.txt"), "1");
  EXPECT_FALSE(dir.Exists("QK_BACKUP"));
  EXPECT_FALSE(BackupFolderExists(selection));
  const std::string log = ui.Log();
  // The overall bar ranges over the 2 copies and steps once per restored file; at the end the file
  // label is cleared.
  EXPECT_EQ(ui.FirstLines(4),
            "SetBusy on\n"
            "SetProgressRange pbAllFiles 2\n"
            "SetLabel lFile Dateien werden wieder hergestellt...\n"
            "ProcessEvents\n");
  EXPECT_NE(log.find("StepProgress pbAllFiles\nSetLabel lAllFiles Datei 2 / 2\nProcessEvents\n"),
            std::string::npos);
  EXPECT_EQ(ui.LastLines(3), "ShowInfo Dateien wurden wieder hergestellt.\nSetLabel lFile \nSetBusy off\n");
  std::vector<std::string> sorted = backupFiles;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ReplaceRunTest, UndoLeavesHiddenFilesAndTheFolderWithAnError) {
  std::filesystem::create_directory(dir / "QK_BACKUP");
  dir.Write("QK_BACKUP/a.txt", "alt\r\n");
  // A name starting with a dot is neither restored nor counted, so the folder cannot be removed,
  // yet the success message still follows its error.
  dir.Write("QK_BACKUP/.versteckt", "x");
  Undo();  // the copy's file is missing in the directory: created again
  EXPECT_EQ(ui.Log(),
            "SetBusy on\n"
            "SetProgressRange pbAllFiles 1\n"
            "SetLabel lFile Dateien werden wieder hergestellt...\n"
            "ProcessEvents\n"
            "StepProgress pbAllFiles\n"
            "SetLabel lAllFiles Datei 1 / 1\n"
            "ProcessEvents\n"
            "ShowError Verzeichnis \"QK_BACKUP\" konnnte nicht gelöscht werden!\n"
            "ShowInfo Dateien wurden wieder hergestellt.\n"
            "SetLabel lFile \n"
            "SetBusy off\n");
  EXPECT_EQ(dir.Read("a.txt"), "alt\r\n");
  EXPECT_EQ(dir.Names("QK_BACKUP"), std::set<std::string>{".versteckt"});
  EXPECT_TRUE(BackupFolderExists(selection));
}

TEST_F(ReplaceRunTest, UndoOfAnEmptyOrMissingFolder) {
  std::filesystem::create_directory(dir / "QK_BACKUP");
  selection.DirectoryText = " " + dir.Path() + "\t";  // trimmed before any path is built
  Undo();
  EXPECT_EQ(ui.Log(),
            "SetBusy on\n"
            "SetProgressRange pbAllFiles 0\n"
            "SetLabel lFile Dateien werden wieder hergestellt...\n"
            "ProcessEvents\n"
            "ShowInfo Dateien wurden wieder hergestellt.\n"
            "SetLabel lFile \n"
            "SetBusy off\n");
  EXPECT_FALSE(dir.Exists("QK_BACKUP"));

  // A second undo finds no folder and stops with two errors, before any progress or success
  // message.
  ui.ClearLog();
  Undo();
  EXPECT_EQ(ui.Log(),
            "SetBusy on\n"
            "ShowError Unbekanntes Verzeichnis: " +
                dir.Path() +
                "/QK_BACKUP/\n"
                "ShowError Fehler beim Lesen des Verzeichnisses!\n"
                "SetBusy off\n");
}

TEST_F(ReplaceRunTest, UndoGoesOnWhenACopyCannotBeDeleted) {
  std::filesystem::create_directory(dir / "QK_BACKUP");
  dir.Write("QK_BACKUP/a.txt", "alt\r\n");
  // A folder without write permission keeps its files; root needs the
  // immutable flag for that.
  const std::string copy = dir / "QK_BACKUP/a.txt";
  const bool immutable = ::geteuid() == 0 && std::system(("chattr +i " + copy + " 2>/dev/null").c_str()) == 0;
  if (::geteuid() == 0 && !immutable) GTEST_SKIP() << "no way to protect a file from root here";
  if (!immutable) ::chmod((dir / "QK_BACKUP").c_str(), 0500);
  // The copy that cannot be deleted gets its own error and the folder's follows, but the restore
  // still reports success with a.txt written back.
  Undo();
  // The flag is removed again so the temporary directory can be deleted.
  if (immutable) std::system(("chattr -i " + copy).c_str());
  const std::string log = ui.Log();
  EXPECT_NE(log.find("ShowError Datei \"a.txt\" konnte nicht aus Verzeichnis \"QK_BACKUP\" gelöscht werden!\n"
                     "ShowError Verzeichnis \"QK_BACKUP\" konnnte nicht gelöscht werden!\n"
                     "ShowInfo Dateien wurden wieder hergestellt.\n"),
            std::string::npos);
  EXPECT_EQ(dir.Read("a.txt"), "alt\r\n");
}

}  // namespace
