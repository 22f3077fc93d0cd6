// The backup folder against links, other users and files that change: it
// is only ever a real directory of the chosen one, its copies are as closed
// as their files and belong to a version of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backup.h"
#include "folder_flushes.h"
#include "replace_run.h"
#include "run_fixture.h"
#include "splitter.h"
#include "temporary_file.h"
#include "test_disk.h"
#include "text_files.h"
#include "unique_fd.h"

namespace {

class BackupSafetyTest : public TRunFixture {
 protected:
  void Run() {
    TReplaceOptions options;
    options.on.disk = &disk;
    ReplaceInFiles(selection, pairs, ui, options);
  }
  void Undo() { RestoreFromBackup(selection, backupFiles, ui, TRunDisk{&disk}); }
  TTestDisk disk{dir.Path()};
};

// A QK_BACKUP that links to another folder is never used: the backup run
// stops before the first file, the undo is not offered and does nothing,
// and the other folder keeps what it holds.
TEST_F(BackupSafetyTest, ABackupFolderThatIsALinkIsNeverFollowed) {
  TTempDir other;
  other.Write("a.txt", "Inhalt des anderen Ordners");
  other.Write(".~dz0123456789", "sieht aus wie ein Rest");
  ASSERT_EQ(::symlink(other.Path().c_str(), (dir / "QK_BACKUP").c_str()), 0);
  List({{"a.txt", "alt"}});
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  Run();
  EXPECT_NE(ui.Log().find("ShowError Unterverzeichnis \"QK_BACKUP\" konnte nicht erstellt werden!"),
            std::string::npos);
  EXPECT_EQ(dir.Read("a.txt"), "alt");
  EXPECT_EQ(other.Names(), (std::set<std::string>{"a.txt", ".~dz0123456789"}));
  EXPECT_EQ(other.Read("a.txt"), "Inhalt des anderen Ordners");

  EXPECT_FALSE(BackupFolderExists(selection));
  Undo();
  EXPECT_EQ(ui.LastLines(2),
            "ShowError Verzeichnis \"QK_BACKUP\" ist ein Link und wird nicht benutzt!\nSetBusy off\n");
  EXPECT_EQ(dir.Read("a.txt"), "alt");
  EXPECT_EQ(other.Names(), (std::set<std::string>{"a.txt", ".~dz0123456789"}));
}

// A link planted in QK_BACKUP is neither followed nor deleted by the undo;
// the other copies come back.
TEST_F(BackupSafetyTest, ALinkInTheBackupFolderIsNotRestored) {
  TTempDir secret;
  secret.Write("geheim.txt", "nur für root");
  ASSERT_EQ(::chmod((secret / "geheim.txt").c_str(), 0600), 0);
  List({{"a.txt", "alt"}});
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  Run();
  ASSERT_EQ(::symlink((secret / "geheim.txt").c_str(), (dir / "QK_BACKUP/g.txt").c_str()), 0);
  Undo();
  EXPECT_EQ(dir.Read("a.txt"), "alt\r\n");
  EXPECT_FALSE(dir.Exists("g.txt"));
  EXPECT_TRUE(dir.Exists("QK_BACKUP/g.txt"));
  const std::string log = ui.Log();
  EXPECT_NE(log.find("ShowError Datei " + (dir / "QK_BACKUP/g.txt") + " kann nicht geöffnet werden"),
            std::string::npos);
  EXPECT_NE(log.find("ShowError Verzeichnis \"QK_BACKUP\" konnnte nicht gelöscht werden!"),
            std::string::npos);
  EXPECT_EQ(ui.LastLines(3), "ShowInfo Dateien wurden wieder hergestellt.\nSetLabel lFile \nSetBusy off\n");
}

// A new QK_BACKUP takes its directory's bits, but never lets others write:
// in a shared folder nobody else can swap a copy.
TEST_F(BackupSafetyTest, ANewBackupFolderLetsNobodyElseWrite) {
  struct TCase {
    mode_t directory;
    mode_t folder;
  };
  for (const TCase c : {TCase{0755, 0755}, TCase{0750, 0750}, TCase{01777, 0700}, TCase{0775, 0700}}) {
    TTempDir shared;
    ASSERT_EQ(::chmod(shared.Path().c_str(), c.directory), 0);
    selection.DirectoryText = shared.Path();
    shared.Write("a.txt", "alt");
    selection.Refresh();
    selection.CheckAll();
    pairs.Clear();
    pairs.Add("alt", "neu");
    ui.BackupOn = true;
    Run();
    EXPECT_EQ(StatOf(shared / "QK_BACKUP").st_mode & 07777, c.folder) << std::oct << c.directory;
    EXPECT_EQ(StatOf(shared / "QK_BACKUP").st_uid, ::geteuid());
  }
}

// The undo writes no copy of another user's into a file that is not
// theirs; a copy of the file's own owner comes back.
TEST_F(BackupSafetyTest, TheUndoRefusesACopyOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  List({{"mein.txt", "alt"}, {"sein.txt", "alt"}});
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  Run();
  const uid_t nobody = 65534;
  ASSERT_EQ(::chown((dir / "QK_BACKUP/mein.txt").c_str(), nobody, nobody), 0);  // planted
  ASSERT_EQ(::chown((dir / "QK_BACKUP/sein.txt").c_str(), nobody, nobody), 0);
  ASSERT_EQ(::chown((dir / "sein.txt").c_str(), nobody, nobody), 0);  // his own file
  Undo();
  EXPECT_EQ(dir.Read("mein.txt"), "neu\r\n");
  EXPECT_TRUE(dir.Exists("QK_BACKUP/mein.txt"));
  EXPECT_EQ(dir.Read("sein.txt"), "alt\r\n");
  EXPECT_NE(
      ui.Log().find("ShowError Datei \"mein.txt\" in \"QK_BACKUP\" gehört einem anderen Benutzer und wurde "
                    "nicht zurückgeschrieben!"),
      std::string::npos);
}

// Copies and pieces take their file's extended attributes and ACL, and,
// where the process may, its owner and group.
TEST_F(BackupSafetyTest, CopiesAndPiecesTakeTheirFilesOwnerAndAcl) {
  List({{"a.txt", "alt\nzwei\n"}});
  const std::string path = dir / "a.txt";
  const bool xattrs = ::setxattr(path.c_str(), "user.herkunft", "brief", 5, 0) == 0;
  if (!xattrs) GTEST_SKIP() << "no extended attributes on this file system";
  const bool acl = std::system(("setfacl -m u:65534:--- " + path + " 2>/dev/null").c_str()) == 0;
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  Run();
  ui.DeleteOrigOn = true;
  SplitFiles(selection, "1", ui);
  for (const char* made : {"QK_BACKUP/a.txt", "1_a.txt", "2_a.txt"}) {
    SCOPED_TRACE(made);
    char value[16] = {};
    EXPECT_EQ(::getxattr((dir / made).c_str(), "user.herkunft", value, sizeof value), 5);
    EXPECT_EQ(std::string(value, 5), "brief");
    if (acl) {
      EXPECT_GT(::getxattr((dir / made).c_str(), "system.posix_acl_access", nullptr, 0), 0);
    }
    if (root) {
      EXPECT_EQ(StatOf(dir / made).st_uid, 65534u);
      EXPECT_EQ(StatOf(dir / made).st_gid, 65534u);
    }
  }
}

// A file replaced by a new one whose copy would hold its very bytes keeps
// the old file itself as that copy: same inode and times, its bytes never
// written twice, its one name in the folder. A copy with other bytes (LF
// line ends become CR LF), that of a file with a second name (written in
// place) and that of a file left as it is are copies of their own. A copy
// kept so that a crash left before its file was replaced (a second name of
// the file) lets the next run replace the file as usual. The undo brings
// every file back.
TEST_F(BackupSafetyTest, TheOldFileItselfIsTheCopyThatWouldHoldItsBytes) {
  struct TCase {
    std::string name, bytes, now;
    bool kept;  // the copy is the old file itself
  };
  const std::vector<TCase> cases = {
      {"crlf.txt", "alt eins\r\nzwei\r\n", "neu eins\r\nzwei\r\n", true},
      {"leftover.txt", "alt\r\n", "neu\r\n", true},
      {"lf.txt", "alt\n", "neu\r\n", false},
      {"linked.txt", "alt\r\n", "neu\r\n", false},
      {"same.txt", "nichts\r\n", "nichts\r\n", false},
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const TCase& c : cases) files.emplace_back(c.name, c.bytes);
  List(files);
  TTempDir elsewhere;
  ASSERT_EQ(::link((dir / "linked.txt").c_str(), (elsewhere / "linked.txt").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "QK_BACKUP").c_str(), 0700), 0);
  ASSERT_EQ(::link((dir / "leftover.txt").c_str(), (dir / "QK_BACKUP/leftover.txt").c_str()), 0);
  std::vector<struct stat> before;
  for (const TCase& c : cases) before.push_back(StatOf(dir / c.name));
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  Run();
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const struct stat file = StatOf(dir / c.name);
    const struct stat copy = StatOf(dir / ("QK_BACKUP/" + c.name));
    EXPECT_EQ(dir.Read(c.name), c.now);
    EXPECT_EQ(dir.Read("QK_BACKUP/" + c.name), c.name == "lf.txt" ? "alt\r\n" : c.bytes);
    EXPECT_NE(copy.st_ino, file.st_ino);
    EXPECT_EQ(copy.st_nlink, 1u);
    EXPECT_EQ(copy.st_ino == before[i].st_ino, c.kept);
    if (c.kept) {
      EXPECT_EQ(copy.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec);
    }
  }
  EXPECT_EQ(elsewhere.Read("linked.txt"), "neu\r\n");  // written in place, both names
  for (const std::string& name : dir.Names("QK_BACKUP")) EXPECT_FALSE(IsTemporaryName(name)) << name;

  Undo();
  for (const TCase& c : cases)
    EXPECT_EQ(dir.Read(c.name), c.name == "lf.txt" ? "alt\r\n" : c.bytes) << c.name;
  EXPECT_FALSE(BackupFolderExists(selection));
}

// A file whose copy was left for its write, when that write fails after
// its read (another program locks it), stays as it was and gets its copy
// all the same: no earlier copy is left standing that the undo would bring
// back over it.
TEST_F(BackupSafetyTest, AFileWhoseWriteFailsGetsItsCopyAllTheSame) {
  List({{"a.txt", "alt\r\n"}});
  ASSERT_EQ(::mkdir((dir / "QK_BACKUP").c_str(), 0700), 0);
  dir.Write("QK_BACKUP/a.txt", "viel älter\r\n");
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  TUniqueFd held;
  ui.OnProcessEvents = [&] {
    // Once the file is read and its bar prepared.
    if (held || !ui.LastLines(2).starts_with("SetProgressRange pbFile")) return;
    held = TUniqueFd(::open((dir / "a.txt").c_str(), O_RDWR));
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(held.get(), F_OFD_SETLK, &lock), 0);
  };
  EXPECT_EQ(ErrorOf([&] { Run(); }),
            "Datei " + (dir / "a.txt") + " wird gerade von einem anderen Programm bearbeitet");
  EXPECT_EQ(dir.Read("a.txt"), "alt\r\n");
  EXPECT_EQ(dir.Read("QK_BACKUP/a.txt"), "alt\r\n");
  EXPECT_NE(StatOf(dir / "QK_BACKUP/a.txt").st_ino, StatOf(dir / "a.txt").st_ino);  // a copy of its own
  EXPECT_EQ(dir.Names("QK_BACKUP"), (std::set<std::string>{"a.txt"}));
}

// The old file is its copy only while nobody else has it open: a program
// that holds it open (a logger) writes on into the old file, which must
// not be the copy then. And a copy that a killed run left as the file's
// second name is never written through by a later run without backup.
TEST_F(BackupSafetyTest, NoCopySharesItsFileWithAWriterOrALaterRun) {
  List({{"left.txt", "alt\r\n"}, {"log.txt", "alt\r\n"}});
  ASSERT_EQ(::mkdir((dir / "QK_BACKUP").c_str(), 0700), 0);
  ASSERT_EQ(::link((dir / "left.txt").c_str(), (dir / "QK_BACKUP/left.txt").c_str()), 0);
  const ino_t leftCopy = StatOf(dir / "QK_BACKUP/left.txt").st_ino;
  pairs.Add("alt", "neu");

  TUniqueFd logger(::open((dir / "log.txt").c_str(), O_WRONLY | O_APPEND));
  ASSERT_TRUE(logger);
  selection.SetChecked(0, false);
  ui.BackupOn = true;
  Run();
  ASSERT_EQ(::write(logger.get(), "LOG\r\n", 5), 5);
  EXPECT_EQ(dir.Read("log.txt"), "neu\r\n");
  EXPECT_EQ(dir.Read("QK_BACKUP/log.txt"), "alt\r\n");

  selection.SetChecked(0, true);
  selection.SetChecked(1, false);
  ui.BackupOn = false;
  Run();
  EXPECT_EQ(dir.Read("left.txt"), "neu\r\n");
  EXPECT_EQ(dir.Read("QK_BACKUP/left.txt"), "alt\r\n");
  EXPECT_EQ(StatOf(dir / "QK_BACKUP/left.txt").st_ino, leftCopy);
  EXPECT_EQ(StatOf(dir / "QK_BACKUP/left.txt").st_nlink, 1u);

  Undo();
  EXPECT_EQ(dir.Read("log.txt"), "alt\r\n");
  EXPECT_EQ(dir.Read("left.txt"), "alt\r\n");
}

// A QK_BACKUP that others may write into (or another user's) is not used:
// whoever may write there could swap or delete the copies the undo writes
// back. The backup run stops before the first file, the undo does nothing.
TEST_F(BackupSafetyTest, ABackupFolderOthersMayWriteIntoIsNeverUsed) {
  List({{"a.txt", "alt a\n"}, {"b.txt", "alt b\n"}});
  ASSERT_EQ(::mkdir((dir / "QK_BACKUP").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((dir / "QK_BACKUP").c_str(), 0777), 0);
  dir.Write("QK_BACKUP/a.txt", "alt b\n");  // swapped by another user
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  Run();
  EXPECT_NE(ui.Log().find("ShowError Unterverzeichnis \"QK_BACKUP\" konnte nicht erstellt werden!"),
            std::string::npos);
  EXPECT_EQ(dir.Read("a.txt"), "alt a\n");
  EXPECT_FALSE(BackupFolderUsable(selection));
  Undo();
  EXPECT_NE(ui.Log().find("ShowError Verzeichnis \"QK_BACKUP\" gehört einem anderen Benutzer oder ist für "
                          "andere beschreibbar und wird nicht benutzt!"),
            std::string::npos);
  EXPECT_EQ(dir.Read("a.txt"), "alt a\n");
  EXPECT_EQ(dir.Read("QK_BACKUP/a.txt"), "alt b\n");
}

// A file that another program changes between its read and its copy being
// named gives no copy: an earlier copy stays as it was, and the message
// names the file.
std::string changing;  // the file the first flush below changes
int ChangeTheFileOnFlush(TCall call, int) {
  if (!changing.empty() && (call == TCall::kSync || call == TCall::kSyncFileSystem)) {
    TTempDir::WriteFile(changing, "anders, während der Kopie\n");
    changing.clear();
  }
  return 0;
}

TEST_F(BackupSafetyTest, NoCopyOfAFileThatChangedMeanwhile) {
  // LF: a copy written; CR LF: the old file itself kept as the copy.
  for (const std::string end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end.size());
    List({{"a.txt", "erste Fassung" + end}});
    pairs.Clear();
    pairs.Add("Fassung", "Version");
    ui.BackupOn = true;
    disk.before = nullptr;
    Run();  // a first copy
    dir.Write("a.txt", "zweite Fassung" + end);
    changing = dir / "a.txt";
    disk.before = ChangeTheFileOnFlush;
    EXPECT_EQ(ErrorOf([&] { Run(); }),
              "Datei " + (dir / "a.txt") + " wurde während der Bearbeitung geändert");
    EXPECT_EQ(dir.Read("QK_BACKUP/a.txt"), "erste Fassung\r\n");
    EXPECT_EQ(dir.Read("a.txt"), "anders, während der Kopie\n");
    EXPECT_EQ(dir.Names("QK_BACKUP"), (std::set<std::string>{"a.txt"}));
  }
}

}  // namespace

namespace {

// Flushes of a file system fail once this many have been done.
int fileSystemFlushesLeft = 0;
int FailingFileSystemFlush(TCall call, int) {
  return call == TCall::kSyncFileSystem && fileSystemFlushesLeft-- <= 0 ? EIO : 0;
}

// Files are stored a group at a time: when the group's flush fails, no
// file of it takes its place and no copy is named.
TEST_F(BackupSafetyTest, AGroupWhoseFlushFailsPutsNothingInPlace) {
  for (const std::string end : {"\n", "\r\n"}) {  // copies written, old files kept as copies
    SCOPED_TRACE(end.size());
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 10; ++i) files.emplace_back("f" + std::to_string(i) + ".txt", "alt" + end);
    List(files);
    pairs.Clear();
    pairs.Add("alt", "neu");
    ui.BackupOn = true;
    fileSystemFlushesLeft = 0;
    disk.before = FailingFileSystemFlush;
    EXPECT_EQ(ErrorOf([&] { Run(); }), "Datei " + (dir / "QK_BACKUP/f0.txt") + " kann nicht erstellt werden");
    for (const auto& [name, bytes] : files) EXPECT_EQ(dir.Read(name), bytes) << name;
    EXPECT_EQ(dir.Names("QK_BACKUP"), (std::set<std::string>{}));
  }
}

// While a group's flush runs beside the next files' work: when it fails,
// the groups before it are in place, none of its files and none after it.

TEST_F(BackupSafetyTest, AGroupInFlightWhoseFlushFailsStopsTheRunAtIt) {
  for (const std::string end : {"\n", "\r\n"}) {  // copies written, old files kept as copies
    SCOPED_TRACE(end.size());
    TTempDir fresh;
    selection.DirectoryText = fresh.Path();
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 1100; ++i) {
      files.emplace_back("f" + std::to_string(i) + ".txt", "alt" + end);
      fresh.Write(files.back().first, files.back().second);
    }
    selection.Refresh();
    selection.CheckAll();
    pairs.Clear();
    pairs.Add("alt", "neu");
    ui.BackupOn = true;
    fileSystemFlushesLeft = 1;
    disk.before = FailingFileSystemFlush;
    const std::string error = ErrorOf([&] { Run(); });
    disk.before = nullptr;
    const std::string copies = fresh / "QK_BACKUP/f";
    EXPECT_TRUE(error.starts_with("Datei " + copies) && error.ends_with(" kann nicht erstellt werden"))
        << error;
    // The first group in place with its copies: the first files in the
    // run's (the list's) order; no other file changed, no other copy named.
    std::set<std::string> replaced, inOrder;
    for (const auto& [name, bytes] : files) {
      inOrder.insert(name);
      if (fresh.Read(name) == "neu\r\n") replaced.insert(name);
    }
    EXPECT_GT(replaced.size(), 0u);
    EXPECT_LT(replaced.size(), files.size());
    EXPECT_TRUE(std::equal(replaced.begin(), replaced.end(), inOrder.begin()));
    EXPECT_EQ(fresh.Names("QK_BACKUP"), replaced);
    EXPECT_EQ(ui.Log().find("ShowInfo"), std::string::npos);
  }
}

// A run killed at any moment (between groups, inside one): every file old
// or new, every file that is new has its whole copy, and no temporary
// file is left that the next run does not remove.
TEST_F(BackupSafetyTest, AKilledRunLeavesEveryFileOldOrNewWithItsCopy) {
  // LF: copies written; CR LF: the old files kept as their copies.
  for (const std::string end : {"\n", "\r\n"})
    for (int delay : {0, 5000, 20000, 40000, 80000, 160000}) {
      SCOPED_TRACE(delay);
      SCOPED_TRACE(end.size());
      TTempDir fresh;
      selection.DirectoryText = fresh.Path();
      for (int i = 0; i < 300; ++i)
        fresh.Write("f" + std::to_string(i) + ".txt", "alt " + std::to_string(i) + end);
      selection.Refresh();
      selection.CheckAll();
      pairs.Clear();
      pairs.Add("alt", "neu");
      ui.BackupOn = true;
      const pid_t child = ::fork();
      if (child == 0) {
        ReplaceInFiles(selection, pairs, ui);
        ::_exit(0);
      }
      ::usleep(static_cast<useconds_t>(delay));
      ::kill(child, SIGKILL);
      int status = 0;
      ::waitpid(child, &status, 0);
      for (int i = 0; i < 300; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        const std::string now = fresh.Read(name);
        const bool old = now == "alt " + std::to_string(i) + end;
        ASSERT_TRUE(old || now == "neu " + std::to_string(i) + "\r\n") << name << ": " << now;
        if (!old) {
          ASSERT_EQ(fresh.Read("QK_BACKUP/" + name), "alt " + std::to_string(i) + "\r\n") << name;
        }
      }
      // A kill in the instant between naming a new content and renaming it
      // leaves that one hidden file; the next run removes it.
      auto temporaries = [&] {
        int count = 0;
        for (const std::string& folder : {std::string(), std::string("QK_BACKUP")}) {
          if (!folder.empty() && !fresh.Exists(folder)) continue;
          for (const std::string& name : fresh.Names(folder)) count += IsTemporaryName(name) ? 1 : 0;
        }
        return count;
      };
      ASSERT_LE(temporaries(), 1);
      ReplaceInFiles(selection, pairs, ui);
      ASSERT_EQ(temporaries(), 0);
    }
}

// A split killed at any moment: every piece there is whole, no temporary
// file is left, and the source is as it was. Its 2,000 pieces fill two
// write groups.
TEST_F(BackupSafetyTest, AKilledSplitLeavesOnlyWholePieces) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "z" + std::to_string(i) + "\n";
  auto piece = [](int number) {
    std::string bytes;
    for (int i = (number - 1) * 10; i < number * 10; ++i) bytes += "z" + std::to_string(i) + "\r\n";
    return bytes;
  };
  for (int delay : {0, 5000, 20000, 60000, 150000}) {
    SCOPED_TRACE(delay);
    TTempDir fresh;
    selection.DirectoryText = fresh.Path();
    fresh.Write("a.txt", text);
    selection.Refresh();
    selection.CheckAll();
    const pid_t child = ::fork();
    if (child == 0) {
      SplitFiles(selection, "10", ui);
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delay));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(fresh.Read("a.txt"), text);
    for (const std::string& name : fresh.Names()) {
      if (name == "a.txt") continue;
      ASSERT_FALSE(IsTemporaryName(name)) << name;
      const int number = std::atoi(name.c_str());
      ASSERT_EQ(name, std::to_string(number) + "_a.txt");
      ASSERT_EQ(fresh.Read(name), piece(number)) << name;
    }
  }
}

}  // namespace
