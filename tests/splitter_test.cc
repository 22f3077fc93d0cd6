/*
 * Tests SplitFiles, which cuts each ticked file of a TFileSelection into pieces of a given number
 * of lines, named 1_name, 2_name and so on, with every line ending in CR LF. It also tests
 * StrToInt, which reads that number. The fixture's List writes the files and ticks them. A run
 * reports through the recording UI port, whose log some tests compare line by line, and it reads
 * DeleteOrigOn and the queued answers there. PieceSizes reads the pieces back with ReadLines.
 */
#include "splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "recording_ui_port.h"
#include "run_fixture.h"
#include "temp_dir.h"
#include "text_files.h"

namespace {

// Leading blanks are allowed, but a tab or a trailing blank is not. A sign is allowed only on
// decimals, and hex may start with $, x, X, 0x or 0X. Any value outside int32 gives nullopt, so
// $80000000 fails just as 2147483648 does.
TEST(StrToInt, FollowsTheRuntimeRule) {
  struct TCase {
    const char* text;
    std::optional<int32_t> value;
  };
  const TCase cases[] = {
      {"1000", 1000},
      {"0", 0},
      {"-5", -5},
      {"+5", 5},
      {" +5", 5},
      {"   12", 12},
      {"007", 7},
      {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$7FFFFFFF", INT32_MAX},
      {"$80000000", std::nullopt},
      {"$ff", 255},
      {"x1A", 26},
      {"X1a", 26},
      {"0x10", 16},
      {"0X10", 16},
      {" $10", 16},
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"-$10", std::nullopt},
      {"+0x10", std::nullopt},
      {"$1G", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"5 ", std::nullopt},
      {"\t5", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"abc", std::nullopt},
      {"1 000", std::nullopt},
      {"--5", std::nullopt},
  };
  for (const TCase& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << '"' << c.text << '"';
}

class SplitterTest : public TRunFixture {
 protected:
  // Numbered(3) is "1\n2\n3\n"; end picks another line end.
  static std::string Numbered(int count, const char* end = "\n") {
    std::string text;
    for (int i = 1; i <= count; ++i) text += std::to_string(i) + end;
    return text;
  }
  // The number of lines in each piece of `name` in `folder`, in piece order.
  static std::vector<size_t> PieceSizes(const TTempDir& folder, const std::string& name) {
    std::vector<size_t> sizes;
    // Counts from 1_name and stops at the first missing number, so pieces after a gap are not
    // counted.
    for (int n = 1; folder.Exists(std::to_string(n) + "_" + name); ++n) {
      sizes.push_back(ReadLines(folder / (std::to_string(n) + "_" + name)).size());
    }
    return sizes;
  }
};

TEST_F(SplitterTest, PieceSizesForLinesAndValue) {
  struct TCase {
    int lines;
    const char* value;
    std::vector<size_t> pieces;
  };
  // A value below 1 acts as one line per piece, and $2 is read as 2, so five lines give 2, 2 and
  // 1. No lines give no piece.
  const TCase cases[] = {
      {2500, "1000", {1000, 1000, 500}},
      {2000, "1000", {1000, 1000}},
      {999, "1000", {999}},
      {1, "1000", {1}},
      {0, "1000", {}},
      {3, "0", {1, 1, 1}},
      {3, "-7", {1, 1, 1}},
      {3, "1", {1, 1, 1}},
      {5, "$2", {2, 2, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines, " + c.value);
    TTempDir fresh;
    TRecordingUiPort port;
    TFileSelection s(port);
    fresh.Write("a.txt", Numbered(c.lines));
    s.DirectoryText = fresh.Path();
    s.Refresh();
    s.CheckAll();
    SplitFiles(s, c.value, port);
    EXPECT_EQ(PieceSizes(fresh, "a.txt"), c.pieces);
    EXPECT_EQ(fresh.Read("a.txt"), Numbered(c.lines));
  }
}

TEST_F(SplitterTest, PiecesCarryCrLfAndTheRunReportsAsItGoes) {
  // LF, CR and an unterminated last line each end a line, so a.txt has three lines: eins and drei
  // go to the first piece, vier to the second.
  List({{"a.txt", "eins\ndrei\rvier"}, {"b.txt", "x\r\n"}});
  SplitFiles(selection, "2", ui);
  EXPECT_EQ(dir.Read("1_a.txt"), "eins\r\ndrei\r\n");
  EXPECT_EQ(dir.Read("2_a.txt"), "vier\r\n");
  EXPECT_EQ(dir.Read("1_b.txt"), "x\r\n");
  // pbAllFiles is first ranged 0, then 2. Each file's pbFile range is its line count, stepped once
  // per line and collapsed in the log as x3.
  EXPECT_EQ(ui.Log(),
            "SetBusy on\n"
            "SetProgressRange pbAllFiles 0\n"
            "ProcessEvents\n"
            "SetProgressRange pbAllFiles 2\n"
            "StepProgress pbAllFiles\n"
            "SetLabel lAllFiles Datei 1 / 2\n"
            "ProcessEvents\n"
            "SetLabel lFile Datei: a.txt\n"
            "SetProgressRange pbFile 3\n"
            "ProcessEvents\n"
            "StepProgress pbFile x3\n"
            "SetProgressPosition pbFile 3\n"
            "StepProgress pbAllFiles\n"
            "SetLabel lAllFiles Datei 2 / 2\n"
            "ProcessEvents\n"
            "SetLabel lFile Datei: b.txt\n"
            "SetProgressRange pbFile 1\n"
            "ProcessEvents\n"
            "StepProgress pbFile\n"
            "SetProgressPosition pbFile 1\n"
            "SetProgressPosition pbAllFiles 2\n"
            "ShowInfo Aufteilung der Dateien durchgeführt.\n"
            "2 Dateien in 3 Teile aufgeteilt\n"
            "SetBusy off\n");
  // The three new pieces are not listed: Count stays at the two files.
  EXPECT_EQ(selection.Count(), 2);  // the list is not refreshed
}

TEST_F(SplitterTest, InvalidValueComesBeforeEveryOtherCheck) {
  // "abc" is rejected before the run finds that no folder was ever listed; a valid value then ends
  // without any message.
  SplitFiles(selection, "abc", ui);  // nothing listed at all
  EXPECT_EQ(ui.Log(), "SetBusy on\nShowError Eingabe nicht zulässig!\nSetBusy off\n");
  ui.ClearLog();
  SplitFiles(selection, "1000", ui);  // not ready: silent
  EXPECT_EQ(ui.Log(), "SetBusy on\nSetBusy off\n");
}

TEST_F(SplitterTest, DeleteQuestionAndDeleteOption) {
  List({{"a.txt", "1\n2\n"}, {"leer.txt", ""}});
  ui.DeleteOrigOn = true;
  ui.Answers = {TAnswer::No};
  // With DeleteOrigOn set the question comes first, and No ends the run before any piece is
  // written.
  SplitFiles(selection, "1", ui);
  EXPECT_EQ(ui.Log(), "SetBusy on\nAskYesNo Wollen Sie die Originaldatei wirklich löschen?\nSetBusy off\n");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "leer.txt"}));

  ui.ClearLog();
  ui.Answers = {TAnswer::Yes};
  SplitFiles(selection, "1", ui);
  EXPECT_EQ(ui.FirstLines(2), "SetBusy on\nAskYesNo Wollen Sie die Originaldatei wirklich löschen?\n");
  // With Yes each source is deleted after it is split, and leer.txt, which has no line, leaves no
  // piece.
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"1_a.txt", "2_a.txt"}));  // the empty file goes too
}

TEST_F(SplitterTest, DeleteOptionIsReadAfterEachFile) {
  List({{"a.txt", "1\n"}, {"b.txt", "2\n"}});
  int calls = 0;
  // As the log in the test above shows, the third ProcessEvents follows a.txt's pbFile range, so
  // the option turns on while a.txt is split. No question is asked, yet a.txt is deleted too,
  // because the option is read after each file.
  ui.OnProcessEvents = [&] {
    if (++calls == 3) ui.DeleteOrigOn = true;  // while the first file is split
  };
  SplitFiles(selection, "10", ui);
  EXPECT_EQ(ui.Log().find("AskYesNo"), std::string::npos);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"1_a.txt", "1_b.txt"}));
}

TEST_F(SplitterTest, NothingTickedStillCompletes) {
  List({{"a.txt", "1\n"}});
  selection.UncheckAll();
  ui.DeleteOrigOn = true;
  SplitFiles(selection, "10", ui);
  // With nothing ticked the question is still asked, and the run completes reporting 0 files and 0
  // pieces.
  EXPECT_EQ(ui.Log(),
            "SetBusy on\n"
            "AskYesNo Wollen Sie die Originaldatei wirklich löschen?\n"
            "SetProgressRange pbAllFiles 0\n"
            "ProcessEvents\n"
            "SetProgressRange pbAllFiles 0\n"
            "SetProgressPosition pbAllFiles 0\n"
            "ShowInfo Aufteilung der Dateien durchgeführt.\n"
            "0 Dateien in 0 Teile aufgeteilt\n"
            "SetBusy off\n");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"a.txt"});
}

TEST_F(SplitterTest, PieceReplacesAnExistingFileEvenATickedOne) {
  List({{"1_a.txt", "alt\n"}, {"a.txt", "neu\n"}});
  SplitFiles(selection, "5", ui);  // 1_a.txt comes first: its own piece is 1_1_a.txt
  // The ticked 1_a.txt is split first; a.txt's first piece then replaces it.
  EXPECT_EQ(dir.Read("1_1_a.txt"), "alt\r\n");
  EXPECT_EQ(dir.Read("1_a.txt"), "neu\r\n");
}

// A file large enough to be mapped, cut again where some of its pieces are
// there already and some are not: each piece holds its own lines.
TEST_F(SplitterTest, CuttingALargeFileAgainOverPiecesThatAreThere) {
  const int lines = 60000;
  const std::string text = Numbered(lines);
  ASSERT_GT(text.size(), 256u << 10);
  List({{"a.txt", text}});
  // Three values over the same folder: 1000 gives 60 pieces, 700 gives 86 and 1300 gives 47, so
  // later runs replace some of the pieces earlier runs left.
  for (int perPiece : {1000, 700, 1300}) {
    SCOPED_TRACE(perPiece);
    // Removing 5_a.txt makes that piece new while the pieces around it are replaced.
    if (dir.Exists("5_a.txt")) std::filesystem::remove(dir / "5_a.txt");
    SplitFiles(selection, std::to_string(perPiece), ui);
    // Ceiling division, for example (60000 + 699) / 700 = 86.
    const int pieces = (lines + perPiece - 1) / perPiece;
    for (int n = 1; n <= pieces; ++n) {
      std::string expected;
      for (int i = (n - 1) * perPiece + 1; i <= std::min(n * perPiece, lines); ++i) {
        expected += std::to_string(i) + "\r\n";
      }
      ASSERT_EQ(dir.Read(std::to_string(n) + "_a.txt"), expected) << "piece " << n;
    }
  }
}

// Pieces made ahead in batches of about a MiB while the ones before are
// written: many small pieces over several batches, pieces near the batch
// size, and pieces too large to be held, which are written as they are made.
TEST_F(SplitterTest, LargeFilesGiveEveryPieceWhole) {
  struct TCase {
    int lines;
    int perPiece;
  };
  // 70001 lines per piece give five pieces, the last of 19996 lines; 299999 leaves a last piece of
  // one line; 300000 gives one piece.
  const TCase cases[] = {{300000, 1000}, {300000, 70001}, {300000, 299999}, {300000, 300000}};
  std::string text;
  std::vector<std::string> lineImages;  // each line as a piece holds it
  for (int i = 0; i < 300000; ++i) {
    // Every fifth line is short, and every third ends with CR LF while the rest end with LF.
    // lineImages holds each line with CR LF, as the pieces must.
    const std::string line = "Zeile " + std::to_string(i) + (i % 5 ? " mit etwas mehr Text" : "");
    text += line + (i % 3 ? "\n" : "\r\n");
    lineImages.push_back(line + "\r\n");
  }
  ASSERT_GT(text.size(), 6u << 20);  // larger than a batch and than what a batch may hold
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.perPiece);
    TTempDir fresh;
    fresh.Write("a.txt", text);
    TRecordingUiPort port;
    TFileSelection s(port);
    s.DirectoryText = fresh.Path();
    s.Refresh();
    s.CheckAll();
    SplitFiles(s, std::to_string(c.perPiece), port);
    const int pieces = (c.lines + c.perPiece - 1) / c.perPiece;
    for (int n = 1; n <= pieces; ++n) {
      std::string expected;
      for (int i = (n - 1) * c.perPiece; i < std::min(n * c.perPiece, c.lines); ++i)
        expected += lineImages[i];
      // Using == inside ASSERT_TRUE keeps a failure from printing megabytes of text.
      ASSERT_TRUE(fresh.Read(std::to_string(n) + "_a.txt") == expected) << "piece " << n;
    }
    // No piece exists beyond the computed count.
    EXPECT_FALSE(fresh.Exists(std::to_string(pieces + 1) + "_a.txt"));
  }
}

TEST_F(SplitterTest, FileErrorsStopTheRunAndKeepWhatWasWritten) {
  List({{"a.txt", "1\n2\n3\n"}, {"b.txt", "4\n"}, {"c.txt", "5\n"}});
  ui.DeleteOrigOn = true;
  dir.Write("2_a.txt", "im Weg");
  ::chmod((dir / "2_a.txt").c_str(), 0444);  // the second piece cannot be created
  try {
    SplitFiles(selection, "1", ui);
    FAIL() << "no error";
  } catch (const TFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Datei " + dir.Path() + "/2_a.txt kann nicht erstellt werden");
  }
  // The log ends with two pbFile steps and SetBusy off, so no completion message was shown.
  EXPECT_EQ(ui.LastLines(2), "StepProgress pbFile x2\nSetBusy off\n");
  // The first piece stays written, the source is not deleted, and b.txt is never reached.
  EXPECT_EQ(dir.Read("1_a.txt"), "1\r\n");
  EXPECT_EQ(dir.Read("a.txt"), "1\n2\n3\n");  // the current source stays
  EXPECT_FALSE(dir.Exists("1_b.txt"));

  ::chmod((dir / "2_a.txt").c_str(), 0644);
  std::filesystem::remove(dir / "b.txt");
  ui.ClearLog();
  EXPECT_THROW(SplitFiles(selection, "1", ui), TFileError);  // a.txt split and deleted, then b.txt is missing
  EXPECT_FALSE(dir.Exists("a.txt"));
  EXPECT_EQ(dir.Read("3_a.txt"), "3\r\n");
  // c.txt is never reached and keeps its bytes.
  EXPECT_EQ(dir.Read("c.txt"), "5\n");
  EXPECT_EQ(ui.LastLines(1), "SetBusy off\n");
}

}  // namespace
