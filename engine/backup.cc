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

#include "file_read.h"
#include "file_replace.h"
#include "folder_flushes.h"
#include "paths.h"
#include "run_safety.h"
#include "temporary_file.h"
#include "text_files.h"
#include "ticked_files.h"
#include "write_group.h"

namespace {

std::string BackupFolderName_() { return std::string(BackupFolderName); }

// The backup folder of `directory`, opened as the real directory it must
// be: a link standing under its name is never followed. Closed when it is
// missing or not a directory.
TUniqueFd OpenBackupFolder(int directory) {
  return TUniqueFd(
      ::openat(directory, BackupFolderName_().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Whether a symbolic link stands where the backup folder of `selection` would be.
bool BackupFolderIsLink(const TFileSelection& selection) {
  struct stat st {};
  const std::string path = selection.Directory() + PathSeparator + BackupFolderName_();
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The bits of a new backup folder: those of its directory, but nobody else
// may write into it, whatever the directory allows (a shared folder).
mode_t NewFolderBits(const std::string& directory) {
  const unsigned bits = PermissionBits(directory);
  return (bits & 022) != 0 ? 0700 : (bits | S_IRWXU);
}

// Whether the file at `target` holds exactly `bytes` (it is read only where
// its size says it may).
bool HoldsBytes(const std::string& target, std::string_view bytes) {
  TUniqueFd file(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<size_t>(st.st_size) != bytes.size()) {
    return false;
  }
  TByteBuffer held;
  return ReadOpenFile(file.get(), held, nullptr) == TReadResult::kRead && !held.Faulted() &&
         held.View() == bytes;
}

// What became of a copy that the undo took.
enum class TRestore { kLeft, kSame, kWriting };

// Writes the copy `name` of the backup folder back over `target`, byte for
// byte, with the group: kWriting. kSame where the file holds those bytes
// already (nothing is written). kLeft, after its message, for a copy that
// is a link or not a plain file, or that another user put there: it stays
// in the folder.
TRestore RestoreCopy(int folder, const std::string& name, const std::string& copyPath,
                     const std::string& target, TUiPort& ui, TWriteGroup& group) {
  TUniqueFd copy(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (!copy && errno != ELOOP) throw TFileError(OpenError(copyPath));
  if (!copy || ::fstat(copy.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    ui.ShowError(OpenError(copyPath));  // a link is never followed
    return TRestore::kLeft;
  }
  // A copy of another user's is not written into a file unless it is theirs.
  struct stat owner {};
  if (st.st_uid != ::geteuid() && !(::stat(target.c_str(), &owner) == 0 && owner.st_uid == st.st_uid)) {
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
  if (!bytes.Faulted() && HoldsBytes(target, view)) return TRestore::kSame;
  // A copy cut short by another program meanwhile gives zeros: not written.
  TWriteOptions options;
  options.group = &group;
  ReplaceFileOrThrow(
      target, [&] { return view.size(); },
      [&](TContentSink& sink) {
        const bool put = sink.Put(view);
        if (bytes.Faulted()) throw TFileError(ChangedError(copyPath));
        return put;
      },
      options);
  return TRestore::kWriting;
}

// The copies restored in the group in hand: each is deleted once its file
// is in place and on the disk, a group at a time.
class TRestoreGroup {
 public:
  TRestoreGroup(int folder, TUiPort& ui) : folder_(folder), ui_(ui) {}
  TWriteGroup& Group() { return group_; }
  /// The copy `name` was taken; `added` is the group's count before.
  void Restored(const std::string& name, TRestore how, size_t added) {
    if (how == TRestore::kLeft) return;
    // A file with other names is written over at once, not by the group.
    if (how == TRestore::kWriting && group_.Added() > added) {
      waiting_.emplace_back(group_.Added() - 1, name);
    } else {
      done_.push_back(name);
    }
    if (group_.Full()) Commit();
  }
  // Puts the group's files in place, then deletes the copies of those now
  // in place once their folders are flushed. The copies of files that did
  // not take their place stay for the next undo.
  void Commit() {
    std::exception_ptr error;
    try {
      group_.Commit();
    } catch (...) {
      error = std::current_exception();
    }
    for (const TWriteGroup::TSettled& file : group_.TakeSettled()) {
      for (auto at = waiting_.begin(); at != waiting_.end(); ++at) {
        if (at->first != file.ticket) continue;
        if (file.placed) done_.push_back(at->second);
        waiting_.erase(at);
        break;
      }
    }
    std::vector<std::string> done = std::exchange(done_, {});
    const std::string unflushed = flushes_.Flush();
    if (!unflushed.empty()) {
      if (!error) error = std::make_exception_ptr(TFileError(FolderFlushError(unflushed)));
      done.clear();  // the restored names may not be on the disk yet
    }
    for (const std::string& name : done) {
      if (::unlinkat(folder_, name.c_str(), 0) != 0) {
        ui_.ShowError("Datei \"" + name + "\" konnte nicht aus Verzeichnis \"QK_BACKUP\" gelöscht werden!");
      }
    }
    if (error) std::rethrow_exception(error);
  }

 private:
  int folder_;
  TUiPort& ui_;
  TFolderFlushes flushes_;  // before the group: it goes after it
  TWriteGroup group_{flushes_};
  std::vector<std::pair<size_t, std::string>> waiting_;  // by ticket: copies whose files are pending
  std::vector<std::string> done_;                        // copies whose files are in place
};

}  // namespace

std::string BackupFolderPath(const TFileSelection& selection) {
  return selection.Directory() + PathSeparator + BackupFolderName_() + PathSeparator;
}

bool BackupFolderExists(const TFileSelection& selection) {
  struct stat st {};
  const std::string path = selection.Directory() + PathSeparator + BackupFolderName_();
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool BackupFolderUsable(const TFileSelection& selection) {
  struct stat st {};
  const std::string path = selection.Directory() + PathSeparator + BackupFolderName_();
  if (::lstat(path.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  }
  return errno == ENOENT &&
         ::faccessat(AT_FDCWD, selection.Directory().c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

struct TBackupWriter::TState {
  TState(const TFileSelection& selection, TWriteGroup* group) : selection(selection), group(group) {}
  const TFileSelection& selection;
  TWriteGroup* group;
  std::string directory;  // for which the folder below is open
  TUniqueFd parent;
  TUniqueFd folder;
  struct stat seen {};  // the folder as opened
  bool swept = false;
  bool directoryWritable = false;  // a new file can be made in it
  bool linksRefused = false;       // the folder's file system took no hard link (FAT)

  // The folder, made where it is missing, as the real directory it must be.
  bool Open() {
    const std::string now = selection.Directory();
    struct stat st {};
    // Still the folder opened before: one look, no new descriptors.
    if (folder && now == directory &&
        ::fstatat(parent.get(), BackupFolderName_().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == seen.st_dev && st.st_ino == seen.st_ino) {
      return true;
    }
    folder = TUniqueFd();
    directory = now;
    parent = OpenFolder(directory);
    if (!parent) return false;
    // Made private first, then given its bits, so nothing is ever readable
    // through a folder wider than the directory. From here on the folder is
    // reached through its descriptor: a link put under its name meanwhile is
    // not followed.
    const bool made = ::mkdirat(parent.get(), BackupFolderName_().c_str(), 0700) == 0;
    if (!made && errno != EEXIST) return false;
    folder = OpenBackupFolder(parent.get());
    if (!folder || ::fstat(folder.get(), &seen) != 0) return false;
    if (made) ::fchmod(folder.get(), NewFolderBits(directory));
    directoryWritable = ::faccessat(parent.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
    linksRefused = false;
    // Leftovers of a crashed write would keep the folder from being removed.
    if (!swept) RemoveStaleTemporaries(folder.get());
    swept = true;
    return true;
  }
};

TBackupWriter::TBackupWriter(const TFileSelection& selection, TWriteGroup* group)
    : state_(std::make_unique<TState>(selection, group)) {}

TBackupWriter::~TBackupWriter() = default;

namespace {

// Whether the copy of the file `source` that `lines` were read from may be
// kept by a link to the file in `folder` (`folderSeen`): the copy would
// hold its very bytes, the file is no symbolic link and has no other name
// (but a link that is this copy already, left by a crash), it lies on the
// folder's file system, this user owns it (a link to another's file may be
// refused) and /proc can name open files.
bool MayKeepByLink(const TLines& lines, const std::string& source, int folder, const struct stat& folderSeen,
                   const std::string& name) {
  struct stat st {};
  if (!CanNameUnnamedFiles() || lines.ChangesBytes() || ::lstat(source.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode) || st.st_dev != folderSeen.st_dev ||
      (st.st_uid != ::geteuid() && ::geteuid() != 0)) {
    return false;
  }
  return st.st_nlink == 1 || (st.st_nlink == 2 && IsLinkOf(folder, name, st));
}

}  // namespace

bool TBackupWriter::Save(const std::string& name, const TLines& lines, std::optional<TKeepOld>* later) {
  TState& state = *state_;
  if (!state.Open()) return false;
  // The copy of a file that the group replaces by a new one, with the bytes
  // it has: the old file itself, linked into the folder with the group's
  // copies. Nothing is written twice; it was read whole.
  if (later && state.group && state.directoryWritable && !state.linksRefused &&
      MayKeepByLink(lines, state.directory + PathSeparator + name, state.folder.get(), state.seen, name)) {
    *later =
        TKeepOld{state.folder.get(), name, BackupFolderPath(state.selection) + name, &state.linksRefused};
    return true;
  }
  // The copy is as private as its file, takes its owner and ACL, replaces
  // whatever stands under its name, and is named only while the file is
  // still the version read.
  const std::string source = state.directory + PathSeparator + name;
  WriteCopy(state.folder.get(), name, lines, PermissionBits(lines, source), source,
            BackupFolderPath(state.selection) + name, state.group);
  return true;
}

void TBackupWriter::CopyAsRead(const std::string& name, const TFileStamp& stamp) {
  TState& state = *state_;
  try {
    if (!state.Open()) return;
    // Read without a lock: another program may hold one (that may be why
    // the write failed). The bytes count only where the file was the
    // version read from before the read to after it.
    TUniqueFd file(::openat(state.parent.get(), name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file || StampOf(file.get()) != stamp) return;
    std::string bytes(static_cast<size_t>(stamp.size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::pread(file.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
      if (n <= 0) return;
      got += static_cast<size_t>(n);
    }
    if (StampOf(file.get()) != stamp) return;
    const std::string source = state.directory + PathSeparator + name;
    const TSourceFile from{source, stamp};
    TWriteOptions options;
    options.mode = static_cast<mode_t>(stamp.mode & 0777);
    options.replaceEntry = true;
    options.folder = state.folder.get();
    options.source = &from;
    options.shown = BackupFolderPath(state.selection) + name;
    ReplaceFileContent(name, bytes, options);  // the file's own error is the one told
  } catch (const std::bad_alloc&) {
    // No memory for the copy: the file's own error is the one told.
  }
}

bool SaveBackup(const TFileSelection& selection, const std::string& name, const TLines& lines) {
  return TBackupWriter(selection).Save(name, lines);
}

void RestoreFromBackup(TFileSelection& selection, std::vector<std::string>& names, TUiPort& ui) {
  TBusyScope busy(ui);
  if (BackupFolderIsLink(selection)) {
    ui.ShowError("Verzeichnis \"QK_BACKUP\" ist ein Link und wird nicht benutzt!");
    return;
  }
  TUniqueFd parent = OpenFolder(selection.Directory());
  TUniqueFd folder = parent ? OpenBackupFolder(parent.get()) : TUniqueFd();
  // Leftovers of a crashed write would keep the folder from being removed.
  if (folder) RemoveStaleTemporaries(folder.get());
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
  TTemporarySweep sweep;
  TRestoreGroup restoring(folder.get(), ui);
  int position = 0;
  for (const std::string& name : found) {
    ui.StepProgress(TProgressBar::pbAllFiles);
    ui.SetLabel(TStatusLabel::lAllFiles, FileCountText(++position, count));
    const std::string target = selection.Directory() + PathSeparator + name;
    sweep.Folder(selection.Directory());
    TRestore how = TRestore::kLeft;
    const size_t added = restoring.Group().Added();
    try {
      ui.ProcessEvents();  // may stop the undo: the files before are put in place first
      ForFile(target, [&] {
        how = RestoreCopy(folder.get(), name, BackupFolderPath(selection) + name, target, ui,
                          restoring.Group());
      });
    } catch (...) {
      restoring.Commit();  // the files before it in place, their copies gone
      throw;
    }
    restoring.Restored(name, how, added);
  }
  restoring.Commit();
  if (::unlinkat(parent.get(), BackupFolderName_().c_str(), AT_REMOVEDIR) != 0) {
    ui.ShowError("Verzeichnis \"QK_BACKUP\" konnnte nicht gelöscht werden!");
  }
  ui.ShowInfo("Dateien wurden wieder hergestellt.");
  ui.SetLabel(TStatusLabel::lFile, "");
}
