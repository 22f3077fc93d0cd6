// Every run on the test disk with every call failing in turn and the power
// going at every call, each outcome checked against the promises of the
// run's writes: every file whole old or whole new, every new file's copy
// holding its old bytes, no copy sharing an inode with a live file, what
// was reported on the disk, no temporary file after an error, and a next
// run that recovers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "backup.h"
#include "file_error.h"
#include "recording_ui_port.h"
#include "replace_run.h"
#include "splitter.h"
#include "temp_dir.h"
#include "test_disk.h"

namespace {

enum class TJob { kReplace, kUndo, kSplit };

struct TScenario {
  const char* name;
  TJob job = TJob::kReplace;
  std::vector<std::pair<std::string, std::string>> files;  // name, old bytes
  bool backup = false;
  bool keepGoing = false;
  bool deleteSources = false;
  size_t groupFiles = 1024;
  std::string secondName = {};  // a second hard name of the first file, beside the folder
  std::string appendTo = {};    // another program appends a line to this file at the fault's call
  bool keepExisting = false;    // a split keeps a file that appears under a piece's name
  bool attributes = false;      // a.txt belongs to another user (where this one is root) and has an attribute
  std::string heldOpen = {};    // another program holds this file open for writing, and writes after the run
};

const std::string kForeign = "fremd\n";
const std::string kLog = "LOG\n";
const uid_t kOther = 65534;  // nobody

struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

std::string Replaced(std::string bytes) {
  for (size_t at = 0; (at = bytes.find("alt", at)) != std::string::npos; at += 3) bytes.replace(at, 3, "NEU");
  return bytes;
}

std::string Hex(const std::string& bytes) {
  std::string shown;
  for (const char c : bytes) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
  return shown;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void Append(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// The files whose old bytes a rollback copy in `folder` holds, by name.
std::map<std::string, std::string> RollbackCopies(const std::string& folder) {
  std::map<std::string, std::string> held;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.path().filename().string().starts_with(".~dzr")) continue;
    // "zaridev rollback 1\n" name \0 size \0 check \n old bytes
    const std::string bytes = TTempDir::ReadFile(entry.path().string());
    const size_t magic = bytes.find('\n');
    const size_t name = bytes.find('\0');
    const size_t header = name == std::string::npos ? name : bytes.find('\n', name);
    if (magic == std::string::npos || header == std::string::npos) continue;
    held[bytes.substr(magic + 1, name - magic - 1)] = bytes.substr(header + 1);
  }
  return held;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
  return text;
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A broken promise, told as a line of text where `ok` is false.
class TNote {
 public:
  explicit TNote(std::vector<std::string>* into) : into_(into) {}
  TNote(const TNote&) = delete;
  ~TNote() {
    if (into_) into_->push_back(text_.str());
  }
  template <typename T>
  TNote& operator<<(const T& value) {
    if (into_) text_ << value;
    return *this;
  }

 private:
  std::vector<std::string>* into_;
  std::ostringstream text_;
};

// One run of a scenario in a fresh folder: its files, the faults set on
// its disk before it starts, and what it reported.
class TProtocolRun {
 public:
  explicit TProtocolRun(const TScenario& scenario) : s_(scenario), work_(root_ / "w") {
    std::filesystem::create_directory(work_);
    for (const auto& [name, bytes] : s_.files) TTempDir::WriteFile(work_ + "/" + name, bytes);
    if (s_.attributes) {
      const std::string a = work_ + "/a.txt";
      // (A file system without user attributes keeps only the owner.)
      attributeHeld_ = ::setxattr(a.c_str(), "user.zaridev", "privat", 6, 0) == 0;
      EXPECT_TRUE(attributeHeld_ || errno == ENOTSUP) << std::strerror(errno);
      if (::geteuid() == 0) {
        EXPECT_EQ(::chown(a.c_str(), kOther, kOther), 0);
      }
    }
    if (!s_.secondName.empty()) {
      EXPECT_EQ(::link((work_ + "/" + s_.files.front().first).c_str(), (root_ / s_.secondName).c_str()), 0);
    }
    if (s_.job == TJob::kUndo) {
      ui_.BackupOn = true;
      Replace(RealDisk());  // the run the undo takes back
      ui_.ClearLog();
      reported_.clear();
    }
    disk_ = std::make_unique<TTestDisk>(root_.Path());
  }

  TTestDisk& Disk() { return *disk_; }
  /// The folder the run works in, and the one above it.
  const std::string& Work() const { return work_; }
  const std::string& Root() const { return root_.Path(); }

  /// Runs the scenario's job on the test disk; the error it ended with.
  std::string Run() {
    ui_.BackupOn = s_.backup;
    ui_.DeleteOrigOn = s_.deleteSources;
    std::string error;
    const int held =
        s_.heldOpen.empty() ? -1 : ::open((work_ + "/" + s_.heldOpen).c_str(), O_WRONLY | O_APPEND);
    try {
      if (s_.job == TJob::kReplace) Replace(*disk_);
      if (s_.job == TJob::kUndo) Undo();
      if (s_.job == TJob::kSplit) Split();
    } catch (const TFileError& e) {
      error = e.what();
    }
    if (held >= 0) {
      EXPECT_EQ(::write(held, kLog.data(), kLog.size()), static_cast<ssize_t>(kLog.size()));
      ::close(held);
    }
    return error;
  }

  /// Checks the promises on what is on the disk now (`cut`: after a power
  /// cut, where only what was reported before it counts); the promises
  /// broken, as lines of text.
  std::vector<std::string> Check(bool errorTold, bool cut = false) {
    problems_.clear();
    const std::map<std::string, std::string> rollbacks = RollbackCopies(work_);
    for (const auto& [name, old] : s_.files) {
      const std::string path = work_ + "/" + name;
      const bool exists = Exists(path);
      std::string bytes = exists ? TTempDir::ReadFile(path) : std::string();
      if (s_.job == TJob::kSplit) {
        CheckPieces(name, old, exists);
        if (exists) {
          Expect(bytes == old) << name;
        }
        continue;
      }
      if (name == s_.appendTo && appended_) {
        // The other program's line is never lost.
        // (After a power cut, only where the other program flushed it.)
        Expect(bytes.ends_with(kForeign) || cut) << name << " lost the other program's line: " << Hex(bytes);
        if (bytes.ends_with(kForeign)) bytes.resize(bytes.size() - kForeign.size());
      }
      Expect(exists) << name << " is gone";
      // The holder's line lands in the file it holds: the old one, where it stayed.
      if (name == s_.heldOpen && bytes.ends_with(kLog)) bytes.resize(bytes.size() - kLog.size());
      const bool isNew = bytes == Replaced(old) && bytes != old;
      // Half written in place, after a power cut: its rollback copy holds
      // its old bytes for the next run. (One not stored whole never let
      // its file be written over.)
      if (const auto held = rollbacks.find(name);
          held != rollbacks.end() && held->second == old && !errorTold) {
        continue;
      }
      Expect(bytes == old || isNew) << name << " is neither old nor new: " << Hex(bytes);
      const std::string copy = work_ + "/QK_BACKUP/" + name;
      const bool copied = Exists(copy);
      if (isNew && (s_.backup || s_.job == TJob::kUndo)) {
        Expect(copied) << name << " is new without its copy";
        const std::string held = copied ? TTempDir::ReadFile(copy) : std::string();
        // A line appended before the read is old to the run.
        const bool appendedOld = name == s_.appendTo && appended_ && held == old + kForeign;
        if (copied && !appendedOld) {
          Expect(held == old) << Hex(held) << " for " << Hex(old) << ": " << name << "'s copy";
        }
      }
      // After a cut, the old file may still be linked as its copy: the
      // next run replaces it (Recover).
      if (s_.attributes && name == "a.txt" && isNew) {
        char value[16] = {};
        Expect(!attributeHeld_ || ::getxattr(path.c_str(), "user.zaridev", value, sizeof value) == 6)
            << "a.txt lost its attribute";
        Expect(::geteuid() != 0 || StatOf(path).st_uid == kOther) << "a.txt lost its owner";
      }
      if (copied && !cut) {
        Expect(InodeOf(copy) != InodeOf(path)) << name << "'s copy is the live file";
      }
      const auto told = reported_.find(name);
      if (told != reported_.end()) {
        Expect(isNew == told->second) << name << " reported " << (told->second ? "written" : "failed");
      }
      if (s_.job == TJob::kUndo && undoneTold_) {
        Expect(bytes == old) << Hex(bytes) << " for " << Hex(old) << ": " << name << " after the undo";
      }
    }
    if (errorTold) {
      Expect(Leftovers().empty()) << "left after an error: " << Joined(Leftovers());
    }
    return problems_;
  }

  /// After a cut: the next run (or undo, or split) on the real disk ends
  /// with every file new (old after an undo), nothing left over; the
  /// promises broken.
  std::vector<std::string> Recover() {
    problems_.clear();
    reported_.clear();
    undoneTold_ = false;
    appended_ = false;
    ui_.ClearLog();
    ui_.BackupOn = s_.backup;
    ui_.DeleteOrigOn = s_.deleteSources;
    try {
      if (s_.job == TJob::kReplace) Replace(RealDisk());
      if (s_.job == TJob::kUndo) Undo(&RealDisk());
      if (s_.job == TJob::kSplit) Split(&RealDisk());
    } catch (const TFileError& e) {
      Expect(false) << "the next run fails: " << e.what();
    }
    Expect(Leftovers().empty()) << "left after the next run: " << Joined(Leftovers());
    for (const auto& [name, old] : s_.files) {
      const std::string path = work_ + "/" + name;
      if (s_.job == TJob::kSplit) {
        CheckPieces(name, old, Exists(path));
        Expect(Exists(path) != s_.deleteSources) << name;
        continue;
      }
      std::string bytes = TTempDir::ReadFile(path);
      const std::string copy = work_ + "/QK_BACKUP/" + name;
      if (Exists(copy)) {
        Expect(InodeOf(copy) != InodeOf(path)) << name << "'s copy is the live file";
      }
      if (name == s_.appendTo && bytes.ends_with(kForeign)) bytes.resize(bytes.size() - kForeign.size());
      Expect(bytes == (s_.job == TJob::kUndo ? old : Replaced(old)))
          << name << " after the next run: " << Hex(bytes);
    }
    for (std::string& problem : problems_) problem = "the next run: " + problem;
    return problems_;
  }

  void AppendAt(int call) {
    if (s_.appendTo.empty()) return;
    disk_->At(call, [this] {
      Append(work_ + "/" + s_.appendTo, kForeign);
      appended_ = true;
    });
  }

 private:
  // The run's folder listed from `disk`: the files of `filter`, all ticked.
  void List(TFileSelection& selection, TDisk& disk, const char* filter) {
    selection.DirectoryText = work_;
    selection.ListedDisk = &disk;
    selection.FilterText = filter;
    selection.Refresh();
    selection.CheckAll();
  }
  void Replace(TDisk& disk) {
    TFileSelection selection(ui_);
    List(selection, disk, "*.txt");
    TPairList pairs;
    pairs.Add("alt", "NEU");
    TReplaceOptions options;
    options.keepLineEnds = true;
    options.keepGoing = s_.keepGoing;
    options.on = TRunDisk{&disk, s_.groupFiles};
    options.onFile = [this](const TFileOutcome& outcome) {
      if (disk_ && disk_->WasCut()) return;  // printed after the power went: never seen
      // A folder whose flush failed leaves its files' fate open.
      if (outcome.error.find("konnte nicht auf den Datenträger geschrieben werden") != std::string::npos)
        return;
      if (outcome.written || !outcome.error.empty())
        reported_[outcome.name] = outcome.written && outcome.error.empty();
    };
    ReplaceInFiles(selection, pairs, ui_, options);
  }
  void Undo(TDisk* on = nullptr) {
    TDisk& disk = on ? *on : *disk_;
    TFileSelection selection(ui_);
    selection.DirectoryText = work_;
    selection.ListedDisk = &disk;
    selection.Refresh();
    std::vector<std::string> names;
    RestoreFromBackup(selection, names, ui_, TRunDisk{&disk, s_.groupFiles});
    undoneTold_ = ui_.Log().find("ShowInfo Dateien wurden wieder hergestellt.") != std::string::npos &&
                  !(disk_ && disk_->WasCut() && on == nullptr);
  }
  void Split(TDisk* on = nullptr) {
    TDisk& disk = on ? *on : *disk_;
    TFileSelection selection(ui_);
    List(selection, disk, "s*.txt");
    TSplitOptions options;
    options.keepLineEnds = true;
    options.keepExisting = s_.keepExisting;
    options.on = TRunDisk{&disk, s_.groupFiles};
    SplitFiles(selection, "2", ui_, options);
  }
  // The pieces of `name` (two lines each): each one absent or whole, all of
  // them there where the source is gone.
  void CheckPieces(const std::string& name, const std::string& old, bool sourceThere) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < old.size();) {
      const size_t end = old.find('\n', at);
      lines.push_back(old.substr(at, end + 1 - at));
      at = end + 1;
    }
    for (size_t i = 0; i * 2 < lines.size(); ++i) {
      const std::string piece = work_ + "/" + std::to_string(i + 1) + "_" + name;
      const std::string whole = lines[i * 2] + (i * 2 + 1 < lines.size() ? lines[i * 2 + 1] : "");
      if (!Exists(piece)) {
        Expect(sourceThere) << name << " is gone without its piece " << piece;
        continue;
      }
      Expect(TTempDir::ReadFile(piece) == whole) << piece << " holds " << Hex(TTempDir::ReadFile(piece));
    }
  }
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.Path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".~dz")) found.push_back(entry.path().string());
    }
    return found;
  }

  const TScenario& s_;
  TTempDir root_;
  std::string work_;
  TRecordingUiPort ui_;
  std::unique_ptr<TTestDisk> disk_;
  TNote Expect(bool ok) { return TNote(ok ? nullptr : &problems_); }

  std::vector<std::string> problems_;
  std::map<std::string, bool> reported_;  // name -> reported written (else failed)
  bool undoneTold_ = false;
  bool attributeHeld_ = false;
  bool appended_ = false;
};

const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"a.txt", "alt a\nzwei\n"},    {"b.txt", "eins\nalt b\n"}, {"c.txt", "nichts\n"},
    {"d.txt", "alt d\r\nalt\r\n"}, {"e.txt", "zwei alt\n"},
};

const TScenario kScenarios[] = {
    {.name = "ReplaceWithBackup", .files = kFiles, .backup = true},
    {.name = "ReplaceWithoutBackup", .files = kFiles},
    {.name = "ReplaceKeepGoing", .files = kFiles, .keepGoing = true},
    {.name = "GroupsOfTwo", .files = kFiles, .backup = true, .groupFiles = 2},
    {.name = "SecondHardName",
     .files = {{"a.txt", "alt eins\nalt zwei\nalt drei\n"}, {"b.txt", "alt b\n"}},
     .secondName = "h.txt"},
    {.name = "SecondHardNameWithBackup",
     .files = {{"a.txt", "alt eins\nalt zwei\n"}},
     .backup = true,
     .secondName = "h.txt"},
    {.name = "Undo", .job = TJob::kUndo, .files = kFiles, .groupFiles = 2},
    {.name = "Split", .job = TJob::kSplit, .files = {{"s.txt", "1\n2\n3\n4\n5\n"}}},
    {.name = "SplitDeletingSources",
     .job = TJob::kSplit,
     .files = {{"s.txt", "1\n2\n3\n4\n5\n"}, {"s2.txt", "a\nb\n"}},
     .deleteSources = true},
    {.name = "AnotherProgramAppends", .files = kFiles, .backup = true, .groupFiles = 2, .appendTo = "b.txt"},
    {.name = "OwnerAndAttributes", .files = kFiles, .backup = true, .attributes = true},
    {.name = "AnotherProgramHoldsAFileOpen", .files = kFiles, .backup = true, .heldOpen = "b.txt"},
};

void PrintTo(const TScenario& scenario, std::ostream* out) { *out << scenario.name; }

class WriteProtocol : public testing::TestWithParam<TScenario> {};

// The calls a run makes without a fault.
int CallsOf(const TScenario& scenario) {
  TProtocolRun run(scenario);
  EXPECT_EQ(run.Run(), "");
  const std::vector<std::string> problems = run.Check(true);
  EXPECT_TRUE(problems.empty()) << Joined(problems);
  return run.Disk().Calls();
}

// The rows of a table whose promises broke: their number, and the first.
struct TBroken {
  int rows = 0;
  int broken = 0;
  std::string first;
  void Add(const std::string& row, const std::vector<std::string>& problems, const std::string& history) {
    ++rows;
    if (problems.empty()) return;
    if (broken++ == 0) {
      first = row + ":";
      for (const std::string& problem : problems) first += "\n  " + problem;
      first += "\n  calls: " + history;
    }
  }
};

TEST_P(WriteProtocol, EveryCallFailingInTurn) {
  const TScenario& scenario = GetParam();
  const int calls = CallsOf(scenario);
  ASSERT_GT(calls, 0);
  TBroken broken;
  for (int call = 1; call <= calls; ++call) {
    for (const int error : {EIO, ENOSPC}) {
      TProtocolRun run(scenario);
      run.Disk().FailNth(call, error);
      run.AppendAt(call);
      const std::string told = run.Run();
      const std::string history = run.Disk().History();
      std::vector<std::string> problems = run.Check(!told.empty());
      // What it reported holds after a power cut too: a failed flush made
      // nothing durable, and a report after it would be a false one.
      run.Disk().PowerOn(TTestDisk::TPowerOn::kDurable);
      for (std::string& problem : run.Check(false, true)) problems.push_back("after a power cut: " + problem);
      broken.Add("call " + std::to_string(call) + " fails with " + strerrorname_np(error) + " (" + told + ")",
                 problems, history);
    }
  }
  EXPECT_EQ(broken.broken, 0) << broken.broken << " of " << broken.rows
                              << " rows broke a promise; the first: " << broken.first;
}

TEST_P(WriteProtocol, ThePowerGoingAtEveryCall) {
  const TScenario& scenario = GetParam();
  const int calls = CallsOf(scenario);
  using TOn = TTestDisk::TPowerOn;
  const std::vector<std::pair<TOn, unsigned>> forms = {
      {TOn::kDurable, 0}, {TOn::kEverything, 0}, {TOn::kSome, 1}, {TOn::kSome, 2}, {TOn::kSome, 3}};
  const char* const kept[] = {"what was flushed", "everything", "some of it"};
  TBroken broken;
  for (int call = 1; call <= calls + 1; ++call) {
    for (const auto& [form, seed] : forms) {
      TProtocolRun run(scenario);
      run.Disk().CutAt(call);
      run.AppendAt(call);
      run.Run();
      const std::string history = run.Disk().History();
      run.Disk().PowerOn(form, seed);
      std::vector<std::string> problems = run.Check(false, true);
      for (std::string& problem : run.Recover()) problems.push_back(std::move(problem));
      broken.Add("the power goes at call " + std::to_string(call) + ", the disk keeps " +
                     kept[static_cast<int>(form)] + (seed ? " (seed " + std::to_string(seed) + ")" : ""),
                 problems, history);
    }
  }
  EXPECT_EQ(broken.broken, 0) << broken.broken << " of " << broken.rows
                              << " rows broke a promise; the first: " << broken.first;
}

// Another user swaps a file for a symbolic link to a file outside the
// folder while the undo runs, at every call in turn: the undo never writes
// through it: the name keeps the link (named, its copy kept) or, where the
// link came after its turn, the link is the other user's own doing.
TEST(WriteProtocolUndo, NeverWritesThroughALinkPutInAFilesPlace) {
  const TScenario& undo = *std::find_if(std::begin(kScenarios), std::end(kScenarios),
                                        [](const TScenario& s) { return std::string(s.name) == "Undo"; });
  const int calls = CallsOf(undo);
  const std::string outside = "fremde Datei\n";
  int linked = 0;
  for (int call = 1; call <= calls; ++call) {
    TProtocolRun run(undo);
    TTempDir::WriteFile(run.Root() + "/outside.txt", outside);
    const std::string name = run.Work() + "/a.txt";
    run.Disk().At(call, [&] {
      ::unlink(name.c_str());
      ASSERT_EQ(::symlink("../outside.txt", name.c_str()), 0);
    });
    run.Run();
    EXPECT_EQ(TTempDir::ReadFile(run.Root() + "/outside.txt"), outside) << "call " << call;
    struct stat st {};
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    // A link put there before a.txt's turn is left, with its copy.
    if (S_ISLNK(st.st_mode) && Exists(run.Work() + "/QK_BACKUP/a.txt")) ++linked;
  }
  EXPECT_GT(linked, 0);
}

// Another program makes a file under the name of the first piece at every
// call in turn: a split that keeps existing files never replaces it. (It
// may make it after the piece was named: then it replaces the piece.)
TEST(WriteProtocolSplit, KeepsAFileThatAppearsUnderAPiecesName) {
  const TScenario split{
      .name = "Split", .job = TJob::kSplit, .files = {{"s.txt", "1\n2\n3\n"}}, .keepExisting = true};
  const int calls = CallsOf(split);
  int refused = 0;
  for (int call = 1; call <= calls; ++call) {
    TProtocolRun run(split);
    const std::string piece = run.Work() + "/1_s.txt";
    run.Disk().At(call, [&] { TTempDir::WriteFile(piece, "fremd\n"); });
    const std::string told = run.Run();
    EXPECT_EQ(TTempDir::ReadFile(piece), "fremd\n") << "call " << call;
    EXPECT_EQ(TTempDir::ReadFile(run.Work() + "/s.txt"), "1\n2\n3\n") << "call " << call;
    if (told == "Datei " + piece + " ist vorhanden und wurde nicht ersetzt") ++refused;
  }
  EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, WriteProtocol, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<TScenario>& info) { return info.param.name; });

}  // namespace
