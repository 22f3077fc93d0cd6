// Faults around WriteLines: whatever goes wrong, the old file stays exactly
// as it was and no temporary file is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <set>

#include "file_replace.h"
#include "folder_flushes.h"
#include "run_writes.h"
#include "temp_dir.h"
#include "temporary_file.h"
#include "text_files.h"

namespace {

// The old content mixes CRLF and LF endings; ReadLines later returns it as the two lines "alt" and
// "alter Text", and every rewrite is expected to end its lines with CRLF.
const std::string kOld = "alt\r\nalter Text\n";

// lstat reports a symbolic link itself rather than its target; a failed call is only recorded as a
// test failure, and a zeroed stat is returned.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Each line has 31 characters, 33 with CRLF, so 1000 lines make 33000 bytes, far past 4096, and
// 200000 lines make 6.6 MB, past the 3 MiB limit used below.
TLines BigLines(size_t count) {
  TLines lines;
  for (size_t i = 0; i < count; ++i) lines.push_back("eine Zeile mit etwas Text darin");
  return lines;
}

// Runs `body` with the soft file-size limit lowered and SIGXFSZ ignored, as
// a full disk would stop a write half-way.
template <typename Body>
void WithFileSizeLimit(rlim_t bytes, Body body) {
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit lowered = saved;
  lowered.rlim_cur = bytes;
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the test
  // process, so WriteLines sees an ordinary error.
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  // Only the soft limit is lowered and the hard limit is kept, so an unprivileged process may
  // restore the saved values afterwards.
  body();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
}

// f.txt gets a second hard link, which sends it down the in-place path. g.txt has one link and
// neu.txt does not exist. Every attempt must throw, and "zweiter" is expected in the names only
// because it is that hard link.
TEST(WriteSafety, WriteStoppedHalfWayKeepsOldFile) {
  TTempDir dir;
  dir.Write("f.txt", kOld);
  ASSERT_EQ(::link((dir / "f.txt").c_str(), (dir / "zweiter").c_str()), 0);
  dir.Write("g.txt", kOld);
  WithFileSizeLimit(4096, [&] {
    for (const char* name : {"g.txt", "f.txt", "neu.txt"}) {  // renamed, in place, new
      SCOPED_TRACE(name);
      EXPECT_THROW(WriteLines(dir / name, BigLines(1000)), TFileError);
    }
  });
  // Stopped while the chunks are written behind, by another thread.
  WithFileSizeLimit(3 << 20, [&] { EXPECT_THROW(WriteLines(dir / "g.txt", BigLines(200000)), TFileError); });
  EXPECT_EQ(dir.Read("f.txt"), kOld);
  EXPECT_EQ(dir.Read("g.txt"), kOld);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"f.txt", "g.txt", "zweiter"}));
}

// Mode 0444 must make WriteLines refuse. The mask 07777 also compares the setuid, setgid and
// sticky bits, so the file's permissions must come back exactly as they were.
TEST(WriteSafety, ReadOnlyFileAndMissingFolderAreNotCreatable) {
  TTempDir dir;
  dir.Write("nurlesen.txt", kOld);
  ASSERT_EQ(::chmod((dir / "nurlesen.txt").c_str(), 0444), 0);
  EXPECT_THROW(WriteLines(dir / "nurlesen.txt", TLines{"neu"}), TFileError);
  EXPECT_EQ(dir.Read("nurlesen.txt"), kOld);
  EXPECT_EQ(StatOf(dir / "nurlesen.txt").st_mode & 07777, 0444u);
  // A missing parent folder must fail rather than be created, which the names check below
  // confirms.
  EXPECT_THROW(WriteLines(dir / "fehlt/neu.txt", TLines{"neu"}), TFileError);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"nurlesen.txt"}));
}

// A child process that holds a write lock on a file until it is killed.
class TLockHolder {
 public:
  // The pipe makes the parent wait until the child either holds the lock or has failed, so no test
  // probes before the lock exists.
  explicit TLockHolder(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(path.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      // The zeroed flock has l_start and l_len of 0, which locks the whole file. F_SETLKW blocks
      // while another process holds a conflicting lock.
      char ok = (fd >= 0 && ::fcntl(fd, F_SETLKW, &lock) == 0) ? '1' : '0';
      (void)!::write(ready[1], &ok, 1);
      // The child never returns into the test framework; it sleeps until the destructor kills it.
      for (;;) ::pause();
    }
    ::close(ready[1]);
    // If the child dies before writing, read returns 0 and ok stays '0', so Locked() reports
    // false.
    char ok = '0';
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    locked_ = ok == '1';
  }
  // fcntl locks end with their process, so SIGKILL releases the lock, and waitpid reaps the child.
  ~TLockHolder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

// What a dry run predicts of a write, without opening the file for writing.
TEST(WriteSafety, ProbeTellsWhatAWriteWouldAnswer) {
  TTempDir dir;
  dir.Write("f.txt", kOld);
  dir.Write("nurlesen.txt", kOld);
  ::chmod((dir / "nurlesen.txt").c_str(), 0444);
  ::symlink("f.txt", (dir / "link.txt").c_str());
  // The link is probed through to f.txt. A path that does not exist answers kWritten because a
  // write would create it.
  EXPECT_EQ(ProbeReplace(dir / "f.txt"), TWriteResult::kWritten);
  EXPECT_EQ(ProbeReplace(dir / "link.txt"), TWriteResult::kWritten);
  EXPECT_EQ(ProbeReplace(dir / "neu.txt"), TWriteResult::kWritten);  // made
  EXPECT_EQ(ProbeReplace(dir / "nurlesen.txt"), TWriteResult::kNotWritable);
  EXPECT_EQ(ProbeReplace(dir.Path()), TWriteResult::kFailed);  // a folder
  TLockHolder holder(dir / "f.txt");
  ASSERT_TRUE(holder.Locked());
  // The lock is on f.txt, yet the probe through link.txt reports kInUse, so the probe checks the
  // target.
  EXPECT_EQ(ProbeReplace(dir / "link.txt"), TWriteResult::kInUse);
}

TEST(WriteSafety, FileWriteLockedByAnotherProcessIsRefused) {
  TTempDir dir;
  dir.Write("f.txt", kOld);
  const std::string path = dir / "f.txt";
  {
    TLockHolder holder(path);
    ASSERT_TRUE(holder.Locked());
    try {
      // Even reading is expected to refuse a file another process holds a write lock on, with the
      // same message a write gives.
      ReadLines(path);
      ADD_FAILURE() << "read a locked file";
    } catch (const TFileError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Datei " + path + " wird gerade von einem anderen Programm bearbeitet");
    }
    try {
      WriteLines(path, TLines{"neu"});
      ADD_FAILURE() << "wrote a locked file";
    } catch (const TFileError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Datei " + path + " wird gerade von einem anderen Programm bearbeitet");
    }
  }
  EXPECT_EQ(dir.Read("f.txt"), kOld);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"f.txt"}));
  // The holder was destroyed at the end of the block, so the lock is gone; both CRLF and LF
  // endings are stripped.
  EXPECT_EQ(ReadLines(path), (TLines{"alt", "alter Text"}));  // lock gone
}

TEST(WriteSafety, KeepsModeAndExtendedAttributes) {
  TTempDir dir;
  dir.Write("f.txt", kOld);
  const std::string path = dir / "f.txt";
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // File systems without user attributes make setxattr fail; the attribute checks are then
  // skipped.
  const bool xattrs = ::setxattr(path.c_str(), "user.herkunft", "test", 4, 0) == 0;
  // An ACL is only tried where extended attributes work, and setfacl's failure just turns the ACL
  // checks off.
  const bool acl = xattrs && std::system(("setfacl -m u:65534:r " + path + " 2>/dev/null").c_str()) == 0;

  WriteLines(path, TLines{"neu"});

  EXPECT_EQ(dir.Read("f.txt"), "neu\r\n");
  // Without an ACL the mode is checked here; with one, it is checked at 179 after the ACL is
  // confirmed.
  if (!acl) {
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u);
  }
  if (!xattrs) GTEST_SKIP() << "no extended attributes on this file system";
  char value[16] = {};
  EXPECT_EQ(::getxattr(path.c_str(), "user.herkunft", value, sizeof value), 4);
  EXPECT_STREQ(value, "test");
  if (acl) {
    // getxattr with a null buffer returns the value's size, so a positive answer shows the access
    // ACL survived the write.
    EXPECT_GT(::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0), 0);
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u);
  }
}

TEST(WriteSafety, KeepsOwnerWhereAllowed) {
  // Only root may hand a file to another owner, so the test is skipped for other users.
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  TTempDir dir;
  dir.Write("f.txt", kOld);
  ASSERT_EQ(::chown((dir / "f.txt").c_str(), 65534, 65534), 0);
  WriteLines(dir / "f.txt", TLines{"neu"});
  // After the write, the file must still carry the owner and group it was given, not those of the
  // writing process.
  EXPECT_EQ(StatOf(dir / "f.txt").st_uid, 65534u);
  EXPECT_EQ(StatOf(dir / "f.txt").st_gid, 65534u);
}

TEST(WriteSafety, SymbolicLinkStaysAndItsTargetChanges) {
  TTempDir dir;
  std::filesystem::create_directory(dir / "echt");
  dir.Write("echt/ziel.txt", kOld);
  std::filesystem::create_symlink("echt/ziel.txt", dir / "verweis");
  // verweis2 points to verweis, which points to the real file, so WriteLines must follow two
  // links.
  std::filesystem::create_symlink("verweis", dir / "verweis2");  // a chain
  WriteLines(dir / "verweis2", TLines{"neu"});
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "verweis"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "verweis2"));
  EXPECT_EQ(dir.Read("echt/ziel.txt"), "neu\r\n");
  // No temporary file may remain beside the target.
  EXPECT_EQ(dir.Names("echt"), (std::set<std::string>{"ziel.txt"}));

  // The relative target resolves against the link's folder, so the new file appears at the top of
  // dir.
  std::filesystem::create_symlink("nirgends.txt", dir / "kaputt");  // dangling: target created
  WriteLines(dir / "kaputt", TLines{"da"});
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "kaputt"));
  EXPECT_EQ(dir.Read("nirgends.txt"), "da\r\n");
}

TEST(WriteSafety, HardLinksStayLinked) {
  TTempDir dir;
  dir.Write("a.txt", kOld);
  ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
  WriteLines(dir / "a.txt", TLines{"neu"});
  EXPECT_EQ(dir.Read("b.txt"), "neu\r\n");
  // A link count of 2 shows a.txt and b.txt still share one inode.
  EXPECT_EQ(StatOf(dir / "a.txt").st_nlink, 2u);
  // An empty TLines must leave an empty file, seen through the other name.
  WriteLines(dir / "b.txt", TLines{});  // shrinking in place truncates
  EXPECT_EQ(dir.Read("a.txt"), "");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "b.txt"}));
}

// Runs `check` in a child process as an ordinary user (the test may run as
// root, for whom permission bits mean little) and returns its verdict.
template <typename Check>
bool AsOrdinaryUser(Check check) {
  // In the child, setgid comes before setuid because after setuid the process may no longer change
  // its group. Exit 2 means dropping privileges failed, and any exception counts as a failed
  // check. _exit skips the test framework's teardown in the child.
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    bool ok = false;
    try {
      ok = check();
    } catch (...) {
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only a normal exit with status 0 counts as success; a signal or status 1 or 2 gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void GiveToOrdinaryUser(const std::string& path) {
  // Only root can give files away; for any other user the files already belong to that user.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
}

TEST(WriteSafety, PermissionsOfTheUserCount) {
  TTempDir dir;
  GiveToOrdinaryUser(dir.Path());
  std::filesystem::create_directory(dir / "zu");
  dir.Write("zu/f.txt", kOld);
  dir.Write("fremd.txt", kOld);
  GiveToOrdinaryUser(dir / "zu");
  GiveToOrdinaryUser(dir / "zu/f.txt");
  // For a non-root tester, fremd.txt is the tester's own, so it is made read-only; under root it
  // stays root's and is never given to the ordinary user.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod((dir / "fremd.txt").c_str(), 0444), 0);
  }
  // Mode 0500 lets the owner list and enter zu, but not create, remove or rename entries in it.
  ASSERT_EQ(::chmod((dir / "zu").c_str(), 0500), 0);

  // A writable file in a folder that takes no new files is written in place.
  EXPECT_TRUE(AsOrdinaryUser([&] {
    // This write must succeed although zu takes no new entries.
    WriteLines(dir / "zu/f.txt", TLines{"neu"});
    return true;
  }));
  EXPECT_EQ(dir.Read("zu/f.txt"), "neu\r\n");
  // Creating a new file in zu must fail.
  EXPECT_TRUE(AsOrdinaryUser([&] {
    try {
      WriteLines(dir / "zu/neu.txt", TLines{"neu"});
    } catch (const TFileError&) {
      return true;
    }
    return false;
  }));
  // Another user's file that this user may not write.
  EXPECT_TRUE(AsOrdinaryUser([&] {
    try {
      WriteLines(dir / "fremd.txt", TLines{"neu"});
    } catch (const TFileError&) {
      return true;
    }
    return false;
  }));
  EXPECT_EQ(dir.Read("fremd.txt"), kOld);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"fremd.txt", "zu"}));
  EXPECT_EQ(dir.Names("zu"), (std::set<std::string>{"f.txt"}));
}

TEST(WriteSafety, NewFileGetsUsualModeAndNothingElseIsLeft) {
  TTempDir dir;
  const mode_t mask = ::umask(022);
  // The expected 0644 is what the usual 0666 creation mode gives under umask 022.
  WriteLines(dir / "neu.txt", TLines{"a"});
  ::umask(mask);
  EXPECT_EQ(StatOf(dir / "neu.txt").st_mode & 07777, 0644u);
  // Replacing the now-existing file must leave no temporary file beside it.
  WriteLines(dir / "neu.txt", TLines{"b"});
  EXPECT_EQ(dir.Read("neu.txt"), "b\r\n");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"neu.txt"}));
}

// Files of a run in two folders in turn, new ones among them, stored a few
// at a time with a group's flush beside the next ones, keep their own bits
// and leave nothing else behind.
void WriteLinesWith(const std::string& path, const TLines& lines, TRunWrites& writes) {
  // The size callback measures all lines with TextSize, and the writer callback streams them into
  // the sink.
  writes.ReplaceContent(
      path, [&] { return lines.TextSize(0, lines.size()); },
      [&](TContentSink& sink) { return lines.WriteText(sink); }, nullptr);
  // Once the queue reports Full, Commit(true) stores the queued group, so commits happen while
  // later files are still being queued.
  if (writes.Full()) writes.Commit(true);
}

TEST(WriteSafety, FilesOfARunInTwoFoldersKeepTheirOwnBits) {
  TTempDir dir;
  ASSERT_EQ(::mkdir((dir / "b").c_str(), 0755), 0);
  // The modes cycle by i % 4, so each mode is used twice in each folder.
  const mode_t modes[] = {0640, 0600, 0755, 0604};
  const mode_t mask = ::umask(022);
  {
    TRunWrites flushes(RealDisk(), 3);
    for (int i = 0; i < 8; ++i) {
      for (const char* folder : {".", "b"}) {
        const std::string name = std::string(folder) + "/f" + std::to_string(i) + ".txt";
        dir.Write(name, kOld);
        ASSERT_EQ(::chmod((dir / name).c_str(), modes[i % 4]), 0);
        // Each turn rewrites an existing file with a set mode, then creates a new one, alternating
        // between the two folders.
        WriteLinesWith(dir / name, TLines{"neu", name}, flushes);
        WriteLinesWith(dir / (std::string(folder) + "/neu" + std::to_string(i) + ".txt"), TLines{name},
                       flushes);
      }
    }
    // Finish stores what is still queued before the object goes out of scope; the umask is
    // restored only after that.
    flushes.Finish();
  }
  ::umask(mask);
  for (int i = 0; i < 8; ++i) {
    for (const char* folder : {".", "b"}) {
      const std::string name = std::string(folder) + "/f" + std::to_string(i) + ".txt";
      EXPECT_EQ(dir.Read(name), "neu\r\n" + name + "\r\n");
      EXPECT_EQ(StatOf(dir / name).st_mode & 07777, modes[i % 4]) << name;
      EXPECT_EQ(StatOf(dir / (std::string(folder) + "/neu" + std::to_string(i) + ".txt")).st_mode & 07777,
                0644u)
          << name;
    }
  }
  // b holds f0 to f7 and neu0 to neu7, 16 names; the top folder holds the same 16 plus b.
  EXPECT_EQ(dir.Names("b").size(), 16u);
  EXPECT_EQ(dir.Names().size(), 17u);  // and the folder b
}

}  // namespace
