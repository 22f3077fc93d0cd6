// What the runs do so that no file is ever harmed: pieces stored before a
// source goes, private files stay private, a crash leaves nothing behind,
// and another program's changes are never overwritten.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "backup.h"
#include "file_replace.h"
#include "folder_flushes.h"
#include "recording_ui_port.h"
#include "replace_run.h"
#include "run_fixture.h"
#include "splitter.h"
#include "temp_dir.h"
#include "temporary_file.h"
#include "test_disk.h"
#include "text_files.h"

namespace {

using namespace std::string_literals;

// Keeps only the permission bits, so the value compares with octal modes such as 0640; lstat
// reports a link's own mode.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs `body` in a child process, as another program would act.
template <typename Body>
void InChild(Body body) {
  // The child runs body and leaves with _exit, which skips the exit handlers and test teardown of
  // the copied process; the parent asserts that the child ended normally.
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
}

class RunSafetyTest : public TRunFixture {
 protected:
  // Options whose disk is this fixture's TTestDisk, so its before hook can make chosen calls fail.
  TSplitOptions OnDisk() {
    TSplitOptions options;
    options.on.disk = &disk;
    return options;
  }
  TTestDisk disk{dir.Path()};
};

// Every flush fails, or every flush of a whole file system.
int FailingFlush(TCall call, int) { return call == TCall::kSync || call == TCall::kSyncFileSystem ? EIO : 0; }
// Hooks for disk.before: each returns EIO for the calls it names and 0 for every other call.
int FailingFileSystemFlush(TCall call, int) { return call == TCall::kSyncFileSystem ? EIO : 0; }

TEST_F(RunSafetyTest, SplitKeepsTheSourceWhenItsPiecesCannotBeStored) {
  List({{"a.txt", "1\n2\n3\n"}});
  ui.DeleteOrigOn = true;
  disk.before = FailingFileSystemFlush;
  // The pieces' file system cannot be flushed, so the run throws before it deletes the source, and
  // no piece it wrote is left.
  EXPECT_EQ(ErrorOf([&] { SplitFiles(selection, "2", ui, OnDisk()); }),
            "Teile der Datei " + (dir / "a.txt") + " konnten nicht gespeichert werden");
  EXPECT_EQ(dir.Read("a.txt"), "1\n2\n3\n");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt"}));  // no piece the disk may not hold
  EXPECT_EQ(ui.LastLines(1), "SetBusy off\n");               // no completion message

  // Pieces that would replace existing files are not named either: the old
  // pieces stay as they were.
  disk.before = nullptr;
  // A run that does not delete makes 1_a.txt and 2_a.txt; removing 2_a.txt then leaves one piece
  // to replace and one to create.
  ui.DeleteOrigOn = false;
  SplitFiles(selection, "2", ui, OnDisk());
  ui.DeleteOrigOn = true;
  ASSERT_EQ(::unlink((dir / "2_a.txt").c_str()), 0);
  for (auto failing : {FailingFileSystemFlush, FailingFlush}) {
    disk.before = failing;
    EXPECT_EQ(ErrorOf([&] { SplitFiles(selection, "2", ui, OnDisk()); }),
              "Teile der Datei " + (dir / "a.txt") + " konnten nicht gespeichert werden");
    // With either hook, the old 1_a.txt keeps its bytes and no 2_a.txt appears.
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"1_a.txt", "a.txt"}));
    EXPECT_EQ(dir.Read("a.txt"), "1\n2\n3\n");
    EXPECT_EQ(dir.Read("1_a.txt"), "1\r\n2\r\n");  // the old piece, as it was
  }

  disk.before = nullptr;
  SplitFiles(selection, "2", ui, OnDisk());
  // With no failing hook the same run succeeds and, deleting the source, leaves only the pieces.
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"1_a.txt", "2_a.txt"}));
}

TEST_F(RunSafetyTest, ReplaceRunKeepsTheFileWhenItCannotBeStored) {
  List({{"a.txt", "alt\n"}});
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  // FailingFlush makes storing the backup copy fail, so the error names the copy, a.txt keeps its
  // LF bytes and QK_BACKUP stays empty.
  disk.before = FailingFlush;
  TReplaceOptions options;
  options.on.disk = &disk;
  EXPECT_EQ(ErrorOf([&] { ReplaceInFiles(selection, pairs, ui, options); }),
            "Datei " + (dir / "QK_BACKUP/a.txt") + " kann nicht erstellt werden");
  EXPECT_EQ(dir.Read("a.txt"), "alt\n");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "QK_BACKUP"}));
  EXPECT_EQ(dir.Names("QK_BACKUP"), (std::set<std::string>{}));
}

TEST_F(RunSafetyTest, CopiesAndPiecesAreAsPrivateAsTheirSource) {
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0750), 0);
  List({{"privat.txt", "alt\n"}, {"gruppe.txt", "alt\n"}, {"offen.txt", "alt\n"}});
  ASSERT_EQ(::chmod((dir / "privat.txt").c_str(), 0600), 0);
  ASSERT_EQ(::chmod((dir / "gruppe.txt").c_str(), 0640), 0);
  ASSERT_EQ(::chmod((dir / "offen.txt").c_str(), 0664), 0);
  dir.Write("1_privat.txt", "ein alter Teil\n");  // replaced by a piece
  ASSERT_EQ(::chmod((dir / "1_privat.txt").c_str(), 0644), 0);
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  // A umask of 022 would strip group write from new files; 0664 surviving on the copy and on the
  // piece shows that their modes come from the source.
  const mode_t mask = ::umask(022);
  ReplaceInFiles(selection, pairs, ui);
  SplitFiles(selection, "1", ui);
  ::umask(mask);
  // The backup folder takes the mode of the folder it is in.
  EXPECT_EQ(ModeOf(dir / "QK_BACKUP"), 0750u);
  for (const auto& [name, mode] :
       {std::pair{"privat.txt", 0600u}, {"gruppe.txt", 0640u}, {"offen.txt", 0664u}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ModeOf(dir / name), mode);
    EXPECT_EQ(ModeOf(dir / ("QK_BACKUP/"s + name)), mode);
    // A value of 1 makes each one-line file a single piece, so 1_privat.txt, which was there with
    // 0644, now has 0600.
    EXPECT_EQ(ModeOf(dir / ("1_"s + name)), mode);
  }
}

TEST_F(RunSafetyTest, BackupCopyReplacesALinkInTheFolderInsteadOfWritingThroughIt) {
  dir.Write("draussen.txt", "fremd\n");
  dir.Write("hart.txt", "auch fremd\n");
  ASSERT_EQ(::mkdir((dir / "QK_BACKUP").c_str(), 0700), 0);
  // The backup folder holds three traps: a symbolic link leading out of it, a second hard link to
  // hart.txt and a read-only old copy.
  ASSERT_EQ(::symlink("../draussen.txt", (dir / "QK_BACKUP/a.txt").c_str()), 0);
  ASSERT_EQ(::link((dir / "hart.txt").c_str(), (dir / "QK_BACKUP/b.txt").c_str()), 0);
  dir.Write("QK_BACKUP/c.txt", "alte Kopie\n");
  ASSERT_EQ(::chmod((dir / "QK_BACKUP/c.txt").c_str(), 0444), 0);  // read-only: replaced all the same
  dir.Write("a.txt", "alt a\n");
  dir.Write("b.txt", "alt b\n");
  dir.Write("c.txt", "alt c\n");
  // The filter matches one-character names only, so draussen.txt and hart.txt stay out of the run.
  selection.FilterText = "?.txt";
  selection.Refresh();
  selection.CheckAll();
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  ReplaceInFiles(selection, pairs, ui);
  EXPECT_EQ(dir.Read("draussen.txt"), "fremd\n");
  EXPECT_EQ(dir.Read("hart.txt"), "auch fremd\n");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(::lstat((dir / ("QK_BACKUP/"s + name)).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // A regular file with one link shows that each old entry was replaced by a new file and not
    // written through.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(dir.Read("QK_BACKUP/"s + name), "alt "s + name[0] + "\r\n");
    EXPECT_EQ(dir.Read(name), "neu "s + name[0] + "\r\n");
  }
}

// Kills a child process half-way through writing f.txt in `dir`.
void KillWhileWriting(const TTempDir& dir, TDisk& disk = RealDisk()) {
  // The pipe lets the child tell the parent it is half-way; the parent blocks on it before sending
  // the kill.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string chunk(1 << 20, 'x');
    // The content is announced as 64 MiB and put in 1 MiB chunks; after the ninth chunk the child
    // signals and waits to be killed.
    ReplaceFileContent(
        TWriteTarget::Path(dir / "f.txt"), [&] { return 64 * chunk.size(); },
        [&](TContentSink& sink) {
          for (int i = 0; i < 64; ++i) {
            if (!sink.Put(chunk)) return false;
            if (i == 8) {
              (void)!::write(ready[1], "w", 1);  // half-way: now kill me
              for (;;) ::pause();
            }
          }
          return true;
        },
        {}, disk);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

// After the kill only f.txt remains, with its old bytes: the half-written content left no name in
// the folder.
TEST(CrashSafety, AWriteKilledHalfWayLeavesNoFile) {
  TTempDir dir;
  dir.Write("f.txt", "alt\n");
  KillWhileWriting(dir);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"f.txt"}));
  EXPECT_EQ(dir.Read("f.txt"), "alt\n");
}

TEST(CrashSafety, WithoutUnnamedFilesTheNextRunRemovesWhatACrashLeft) {
  TTempDir dir;
  dir.Write("f.txt", "alt\n");
  TTestDisk disk(dir.Path());  // a file system without unnamed files
  disk.unnamedFiles = false;
  KillWhileWriting(dir, disk);
  // A disk without unnamed files writes through a named temporary file, so the kill leaves that
  // file next to f.txt.
  EXPECT_EQ(dir.Names().size(), 2u);  // f.txt and the hidden leftover
  TRecordingUiPort ui;
  TFileSelection selection(ui);
  selection.DirectoryText = dir.Path();
  selection.Refresh();
  selection.CheckAll();
  TPairList pairs;
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  TReplaceOptions options;
  options.on.disk = &disk;
  ReplaceInFiles(selection, pairs, ui, options);
  TSplitOptions split;
  split.on.disk = &disk;
  SplitFiles(selection, "1", ui, split);
  // The replace run and the split run remove the leftover: the source, its copy and its one piece
  // remain.
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"1_f.txt", "QK_BACKUP", "f.txt"}));
  EXPECT_EQ(dir.Names("QK_BACKUP"), (std::set<std::string>{"f.txt"}));
  EXPECT_EQ(dir.Read("f.txt"), "neu\r\n");
  EXPECT_EQ(dir.Read("1_f.txt"), "neu\r\n");
}

TEST_F(RunSafetyTest, StaleTemporaryFilesGoUnlessAWriteHoldsThem) {
  List({{"a.txt", "alt\n"}});
  ASSERT_EQ(::mkdir((dir / "QK_BACKUP").c_str(), 0700), 0);
  dir.Write(".~dzabcdefghij", "Rest eines Absturzes");
  dir.Write("QK_BACKUP/.~dz0123456789", "Rest eines Absturzes");
  dir.Write(".~dzhalten0000", "wird gerade geschrieben");
  dir.Write(".~dz-fremd", "nicht von uns");
  // A write under way holds its file locked.
  TUniqueFd held(::open((dir / ".~dzhalten0000").c_str(), O_RDWR));
  struct flock lock {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(held.get(), F_OFD_SETLK, &lock), 0);
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  ReplaceInFiles(selection, pairs, ui);
  // The two crash leftovers, one of them in QK_BACKUP, are gone; the locked file and .~dz-fremd
  // stay.
  EXPECT_EQ(dir.Names(), (std::set<std::string>{".~dz-fremd", ".~dzhalten0000", "QK_BACKUP", "a.txt"}));
  EXPECT_EQ(dir.Names("QK_BACKUP"), (std::set<std::string>{"a.txt"}));

  // One left in the folder never counts as a copy and never keeps it.
  dir.Write("QK_BACKUP/.~dzzzzzzzzzzz", "Rest eines Absturzes");
  RestoreFromBackup(selection, backupFiles, ui);
  // The restore ends normally, clearing the file label, and leaves no QK_BACKUP behind.
  EXPECT_EQ(ui.LastLines(3), "ShowInfo Dateien wurden wieder hergestellt.\nSetLabel lFile \nSetBusy off\n");
  EXPECT_FALSE(dir.Exists("QK_BACKUP"));
  EXPECT_EQ(dir.Read("a.txt"), "alt\r\n");
}

TEST_F(RunSafetyTest, AnotherProgramsChangesAreKept) {
  // Another program writes to the file while the run lets events through,
  // after the file was read and before it is written.
  const std::string appended = "alt\nalt\nneue Zeile eines anderen Programms\n";
  List({{"a.txt", "alt\nalt\n"}, {"b.txt", "alt\n"}});
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  ui.OnProcessEvents = [&] {
    // Only the ProcessEvents that comes right after a file's SetProgressRange pbFile acts; InChild
    // makes the change from another process.
    if (ui.LastLines(2).find("SetProgressRange pbFile") == std::string::npos) return;
    InChild([&] { TTempDir::WriteFile(dir / "a.txt", appended); });
  };
  EXPECT_EQ(ErrorOf([&] { ReplaceInFiles(selection, pairs, ui); }),
            "Datei " + (dir / "a.txt") + " wurde während der Bearbeitung geändert");
  // The run throws, a.txt keeps the other program's bytes, and the run never reaches b.txt.
  EXPECT_EQ(dir.Read("a.txt"), appended);
  EXPECT_EQ(dir.Read("b.txt"), "alt\n");  // the run stopped there
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "b.txt", "QK_BACKUP"}));

  // Replaced by another file, or removed: the same.
  ui.OnProcessEvents = [&] {
    if (ui.LastLines(2).find("SetProgressRange pbFile") == std::string::npos) return;
    // The rename puts a different file in place under the same name.
    InChild([&] {
      TTempDir::WriteFile(dir / "neu.tmp", "ganz anders\n");
      ::rename((dir / "neu.tmp").c_str(), (dir / "a.txt").c_str());
    });
  };
  EXPECT_EQ(ErrorOf([&] { ReplaceInFiles(selection, pairs, ui); }),
            "Datei " + (dir / "a.txt") + " wurde während der Bearbeitung geändert");
  EXPECT_EQ(dir.Read("a.txt"), "ganz anders\n");

  // The splitter deletes no source that changed after it was read.
  ui.DeleteOrigOn = true;
  ui.OnProcessEvents = [&] {
    if (ui.LastLines(2).find("SetProgressRange pbFile") == std::string::npos) return;
    InChild([&] { TTempDir::WriteFile(dir / "a.txt", appended); });
  };
  // Each file would make one piece of up to 1000 lines; the change found after reading leaves no
  // piece and keeps the source.
  EXPECT_EQ(ErrorOf([&] { SplitFiles(selection, "1000", ui); }),
            "Datei " + (dir / "a.txt") + " wurde während der Bearbeitung geändert");
  EXPECT_EQ(dir.Read("a.txt"), appended);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "b.txt", "QK_BACKUP"}));  // no piece of no version
}

TEST_F(RunSafetyTest, RunningOutOfMemoryNamesTheFile) {
  const std::string path = dir / "riesig.txt";
  {
    TUniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT, 0600));
    // ftruncate makes a 4 GiB file made of holes, which takes almost no disk space.
    ASSERT_EQ(::ftruncate(fd.get(), off_t{1} << 32), 0);  // 4 GiB of holes
  }
  int result[2];
  ASSERT_EQ(::pipe(result), 0);
  InChild([&] {
    // In the child only, the address space is capped at 2 GiB, below the file's size, so reading
    // the file runs out of memory.
    struct rlimit limit {
      size_t{1} << 31, size_t{1} << 31
    };  // 2 GiB of address space
    ::setrlimit(RLIMIT_AS, &limit);
    // The error text goes back through the pipe; the parent closes its write end, so read sees the
    // end of the file if the child wrote nothing.
    const std::string error = ErrorOf([&] { ReadLines(path); });
    (void)!::write(result[1], error.data(), error.size());
  });
  ::close(result[1]);
  char text[512] = {};
  const ssize_t n = ::read(result[0], text, sizeof text);
  ::close(result[0]);
  // A failed or empty read counts as empty text instead of passing a negative length.
  EXPECT_EQ(std::string(text, n > 0 ? static_cast<size_t>(n) : 0),
            "Nicht genügend Arbeitsspeicher für Datei " + path);
}

}  // namespace
