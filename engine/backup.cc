#include "backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "backup_writer.h"
#include "file_names.h"
#include "file_read.h"
#include "file_replace.h"
#include "folder_flushes.h"
#include "paths.h"
#include "run_safety.h"
#include "run_writes.h"
#include "temporary_file.h"
#include "text_files.h"
#include "ticked_files.h"

namespace {

std::string BackupFolderName_() { return std::string(BackupFolderName); }

// Whether a symbolic link stands where the backup folder of `selection` would be.
bool BackupFolderIsLink(const TFileSelection& selection) {
  struct stat st {};
  const std::string path = selection.Directory() + PathSeparator + BackupFolderName_();
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// its size says it may).
bool HoldsBytes(TDisk& disk, const std::string& target, std::string_view bytes) {
  TUniqueFd file(disk.Open(AT_FDCWD, target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (!file || disk.Look(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<size_t>(st.st_size) != bytes.size()) {
    return false;
  }
  TByteBuffer held;
  return ReadOpenFile(file.get(), held, nullptr) == TReadResult::kRead && !held.Faulted() &&
         held.View() == bytes;
}

// Whether the open or looked-at files `a` and `b` are one.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The path the undo writes the file `target` by: itself, or, for a symbolic
// link of this user's that leads to a file (or no file yet) in the same
// folder, that file. Empty for any other link.
std::string FileOfName(TDisk& disk, const std::string& target) {
  struct stat standing {};
  if (disk.Look(AT_FDCWD, target.c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISLNK(standing.st_mode)) {
    return target;
  }
  std::string resolved;
  bool missing = false;
  struct stat here {};
  struct stat there {};
  if (standing.st_uid != ::geteuid() || !ResolveLinks(disk, target, resolved, missing) ||
      disk.Look(AT_FDCWD, DirectoryOf(target).c_str(), &here, 0) != 0 ||
      disk.Look(AT_FDCWD, DirectoryOf(resolved).c_str(), &there, 0) != 0 || !SameFile(here, there)) {
    return {};
  }
  return resolved;
}

// What became of a copy that the undo took.
enum class TRestore { kLeft, kSame, kWriting };

// Writes the copy `name` of the backup folder back over `target`, byte for
// byte, with the run's writes (its fate told to `fate`): kWriting. kSame where the file holds those bytes
// already (nothing is written). kLeft, after its message, for a copy that
// is a link or not a plain file, or that another user put there: it stays
// in the folder.
TRestore RestoreCopy(int folder, const std::string& name, const std::string& copyPath,
                     const std::string& target, TUiPort& ui, TRunWrites& writes, TOnFate fate) {
  TDisk& disk = writes.Disk();
  TUniqueFd copy(disk.Open(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (!copy && errno != ELOOP) throw TFileError(OpenError(copyPath));
  if (copy && disk.Look(copy.get(), &st) != 0) throw TFileError(OpenError(copyPath));
  if (!copy || !S_ISREG(st.st_mode)) {
    ui.ShowError(OpenError(copyPath));  // a link is never followed
    return TRestore::kLeft;
  }
  // A copy with a second name elsewhere may be changed through it: not
  // taken (a second name that is its own file, left by a killed run, is).
  struct stat live {};
  if (st.st_nlink > 1 && !(disk.Look(AT_FDCWD, target.c_str(), &live, AT_SYMLINK_NOFOLLOW) == 0 &&
                           SameFile(live, st) && st.st_nlink == 2)) {
    ui.ShowError("Datei \"" + name +
                 "\" in \"QK_BACKUP\" hat einen zweiten Namen und wurde nicht zurückgeschrieben!");
    return TRestore::kLeft;
  }
  // A name that is a symbolic link is written through only where it is
  // this user's own and leads to a file of the same folder; else (another
  // user's link, one that leads out of the folder) it stays, and so does
  // its copy.
  const std::string writeTo = FileOfName(disk, target);
  if (writeTo.empty()) {
    ui.ShowError("Datei \"" + name + "\" ist ein Link und wurde nicht zurückgeschrieben!");
    return TRestore::kLeft;
  }
  // A copy of another user's is not written into a file unless it is theirs.
  struct stat owner {};
  if (st.st_uid != ::geteuid() &&
      !(disk.Look(AT_FDCWD, target.c_str(), &owner, 0) == 0 && owner.st_uid == st.st_uid)) {
    ui.ShowError("Datei \"" + name +
                 "\" in \"QK_BACKUP\" gehört einem anderen Benutzer und wurde nicht "
                 "zurückgeschrieben!");
    return TRestore::kLeft;
  }
  TByteBuffer bytes;
  const TReadResult read = ReadOpenFile(copy.get(), bytes, nullptr);
  if (read == TReadResult::kInUse) throw TFileError(InUseError(copyPath));
  if (read != TReadResult::kRead) throw TFileError(OpenError(copyPath));
  const std::string_view view = bytes.View();
  // A file that holds its copy's bytes (one never changed, or the copy
  // itself under a second name) keeps its inode and times.
  if (!bytes.Faulted() && HoldsBytes(disk, writeTo, view)) return TRestore::kSame;
  // A copy cut short by another program meanwhile gives zeros: not written.
  // The file is written by its own name: a link put there meanwhile is not
  // followed.
  writes.ReplaceContent(
      writeTo, [&] { return view.size(); },
      [&](TContentSink& sink) {
        const bool put = sink.Put(view);
        if (bytes.Faulted()) throw TFileError(ChangedError(copyPath));
        return put;
      },
      std::move(fate));
  return TRestore::kWriting;
}

// The copies the undo takes: each is deleted once its file is back in
// place and on the disk, a group at a time.
class TRestoreGroup {
 public:
  TRestoreGroup(int folder, TUiPort& ui, const TRunDisk& on)
      : folder_(folder), ui_(ui), writes_(DiskOr(on.disk), on.groupFiles) {
    writes_.WhileWaiting([this] { ui_.KeepAlive(); });
  }
  TRunWrites& Writes() { return writes_; }
  /// For the copy `name` whose file is written back.
  TOnFate FateOf(const std::string& name) {
    return [this, name](const TWriteFate& fate) {
      if (fate.placed) done_.push_back(name);
    };
  }
  /// The copy `name` was taken `how`.
  void Restored(const std::string& name, TRestore how) {
    if (how == TRestore::kSame) done_.push_back(name);
    if (writes_.Full()) Commit();
  }
  // Puts the files in place and flushes their folders, then deletes the
  // copies of those now in place and flushes the backup folder: a copy
  // reported gone is gone from the disk. The copies of files that did not
  // take their place, or may not be on the disk, stay for the next undo.
  void Commit() {
    std::exception_ptr error;
    try {
      writes_.Commit();
    } catch (...) {
      error = std::current_exception();
    }
    try {
      writes_.Finish();
    } catch (...) {
      if (!error) error = std::current_exception();
      done_.clear();
    }
    // A group's copies take a while to delete: beside, as its flushes.
    std::vector<std::string> kept;
    bool flushed = true;
    TDisk& disk = writes_.Disk();
    writes_.Beside([&] {
      for (const std::string& name : done_) {
        if (disk.Remove(folder_, name.c_str()) != 0) kept.push_back(name);
      }
      flushed = done_.size() == kept.size() || Flush(disk, folder_);
    });
    done_.clear();
    for (const std::string& name : kept) {
      ui_.ShowError("Datei \"" + name + "\" konnte nicht aus Verzeichnis \"QK_BACKUP\" gelöscht werden!");
    }
    if (!error && !flushed)
      error = std::make_exception_ptr(TFileError(FolderFlushError(BackupFolderName_())));
    if (error) std::rethrow_exception(error);
  }

 private:
  int folder_;
  TUiPort& ui_;
  TRunWrites writes_;
  std::vector<std::string> done_;  // copies whose files are in place
};

}  // namespace

bool BackupFolderExists(const TFileSelection& selection) {
  struct stat st {};
  const std::string path = selection.Directory() + PathSeparator + BackupFolderName_();
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool BackupFolderUsable(const TFileSelection& selection) {
  struct stat st {};
  const std::string path = selection.Directory() + PathSeparator + BackupFolderName_();
  if (::lstat(path.c_str(), &st) == 0) {
    struct stat above {};
    return ::stat(selection.Directory().c_str(), &above) == 0 && IsOwnBackupFolder(st, above) &&
           ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  }
  return errno == ENOENT &&
         ::faccessat(AT_FDCWD, selection.Directory().c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool SaveBackup(const TFileSelection& selection, const std::string& name, const TLines& lines) {
  return TBackupWriter(selection).Save(name, lines);
}

void RestoreFromBackup(TFileSelection& selection, std::vector<std::string>& names, TUiPort& ui,
                       const TRunDisk& on) {
  TDisk& disk = DiskOr(on.disk);
  TBusyScope busy(ui);
  if (BackupFolderIsLink(selection)) {
    ui.ShowError("Verzeichnis \"QK_BACKUP\" ist ein Link und wird nicht benutzt!");
    return;
  }
  TUniqueFd parent = OpenFolder(disk, selection.Directory());
  TUniqueFd folder = parent ? OpenBackupFolder(disk, parent.get()) : TUniqueFd();
  struct stat seen {};
  struct stat above {};
  if (folder && (disk.Look(folder.get(), &seen) != 0 || disk.Look(parent.get(), &above) != 0 ||
                 !IsOwnBackupFolder(seen, above))) {
    ui.ShowError(
        "Verzeichnis \"QK_BACKUP\" gehört einem anderen Benutzer oder ist für andere beschreibbar und wird "
        "nicht benutzt!");
    return;
  }
  // Leftovers of a crashed write would keep the folder from being removed.
  if (folder) RemoveStaleTemporaries(disk, folder.get());
  if (!selection.ListDirectory(BackupFolderPath(selection), "*.*", names) || !folder) {
    ui.ShowError("Fehler beim Lesen des Verzeichnisses!");
    return;
  }
  const int count = static_cast<int>(names.size());
  ui.SetProgressRange(TProgressBar::pbAllFiles, count);
  ui.SetLabel(TStatusLabel::lFile, "Dateien werden wieder hergestellt...");
  ui.ProcessEvents();
  // A copy of each name: events handled in the loop must not pull the
  // list from under it.
  const std::vector<std::string> found = names;
  TRestoreGroup restoring(folder.get(), ui, on);
  int position = 0;
  for (const std::string& name : found) {
    ui.StepProgress(TProgressBar::pbAllFiles);
    ui.SetLabel(TStatusLabel::lAllFiles, FileCountText(++position, count));
    const std::string target = selection.Directory() + PathSeparator + name;
    for (const std::string& path : restoring.Writes().Sweep(selection.Directory()))
      ui.ShowInfo(PutBackText(path));
    TRestore how = TRestore::kLeft;
    try {
      ui.ProcessEvents();  // may stop the undo: the files before are put in place first
      ForFile(target, [&] {
        how = RestoreCopy(folder.get(), name, BackupFolderPath(selection) + name, target, ui,
                          restoring.Writes(), restoring.FateOf(name));
      });
    } catch (...) {
      restoring.Commit();  // the files before it in place, their copies gone
      throw;
    }
    restoring.Restored(name, how);
  }
  restoring.Commit();
  // The folder's removal is on the disk before the undo says it is done.
  bool removed = false, flushed = false;
  restoring.Writes().Beside([&] {
    removed = disk.Remove(parent.get(), BackupFolderName_().c_str(), AT_REMOVEDIR) == 0;
    flushed = removed && Flush(disk, parent.get());
  });
  if (!removed) {
    ui.ShowError("Verzeichnis \"QK_BACKUP\" konnnte nicht gelöscht werden!");
  } else if (!flushed) {
    throw TFileError(FolderFlushError(selection.Directory()));
  }
  ui.ShowInfo("Dateien wurden wieder hergestellt.");
  ui.SetLabel(TStatusLabel::lFile, "");
}
