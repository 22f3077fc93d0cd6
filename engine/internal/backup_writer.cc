#include "backup_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "backup_folder.h"
#include "file_attributes.h"
#include "file_read.h"
#include "file_replace.h"
#include "paths.h"
#include "run_writes.h"
#include "temporary_file.h"
#include "text_files.h"

bool IsOwnBackupFolder(const struct stat& st, const struct stat& parent) {
  const mode_t othersWrite = st.st_mode & 022;
  const bool asOpenAbove = (parent.st_mode & othersWrite) == othersWrite && (parent.st_mode & S_ISVTX) == 0;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (othersWrite == 0 || asOpenAbove);
}

TUniqueFd OpenBackupFolder(TDisk& disk, int directory) {
  return TUniqueFd(disk.Open(directory, std::string(BackupFolderName).c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

namespace {

// The bits of a new backup folder: those of its directory, but nobody else
// may write into it, whatever the directory allows (a shared folder).
mode_t NewFolderBits(const std::string& directory) {
  const unsigned bits = PermissionBits(directory);
  return (bits & 022) != 0 ? 0700 : (bits | S_IRWXU);
}

}  // namespace

struct TBackupWriter::TState {
  TState(const TFileSelection& selection, TRunWrites* writes)
      : selection(selection), writes(writes), disk(writes ? writes->Disk() : RealDisk()) {}
  const TFileSelection& selection;
  TRunWrites* writes;
  TDisk& disk;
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
        disk.Look(parent.get(), std::string(BackupFolderName).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == seen.st_dev && st.st_ino == seen.st_ino) {
      return true;
    }
    folder = TUniqueFd();
    directory = now;
    parent = OpenFolder(disk, directory);
    if (!parent) return false;
    // Made private first, then given its bits, so nothing is ever readable
    // through a folder wider than the directory. From here on the folder is
    // reached through its descriptor: a link put under its name meanwhile is
    // not followed.
    const bool made = disk.MakeFolder(parent.get(), std::string(BackupFolderName).c_str(), 0700) == 0;
    if (!made && errno != EEXIST) return false;
    folder = OpenBackupFolder(disk, parent.get());
    if (!folder || disk.Look(folder.get(), &seen) != 0) return false;
    // Another user's folder, or one others may write into, is not used.
    struct stat above {};
    if (!made && (disk.Look(parent.get(), &above) != 0 || !IsOwnBackupFolder(seen, above))) {
      folder = TUniqueFd();
      return false;
    }
    if (made) disk.SetBits(folder.get(), NewFolderBits(directory));
    directoryWritable = ::faccessat(parent.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
    linksRefused = false;
    // Leftovers of a crashed write would keep the folder from being removed.
    if (!swept) RemoveStaleTemporaries(disk, folder.get());
    swept = true;
    return true;
  }
};

TBackupWriter::TBackupWriter(const TFileSelection& selection, TRunWrites* writes)
    : state_(std::make_unique<TState>(selection, writes)) {}

TBackupWriter::~TBackupWriter() = default;

namespace {

// Whether the copy of the file `source` that `lines` were read from may be
// kept by a link to the file in `folder` (`folderSeen`): the copy would
// hold its very bytes, the file is no symbolic link and has no other name
// (but a link that is this copy already, left by a crash), it lies on the
// folder's file system, this user owns it (a link to another's file may be
// refused) and /proc can name open files.
bool MayKeepByLink(TDisk& disk, const TLines& lines, const std::string& source, int folder,
                   const struct stat& folderSeen, const std::string& name) {
  struct stat st {};
  if (!CanNameUnnamedFiles() || lines.ChangesBytes() ||
      disk.Look(AT_FDCWD, source.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      st.st_dev != folderSeen.st_dev || (st.st_uid != ::geteuid() && ::geteuid() != 0)) {
    return false;
  }
  return st.st_nlink == 1 || (st.st_nlink == 2 && IsLinkOf(disk, folder, name, st));
}

}  // namespace

bool TBackupWriter::Save(const std::string& name, const TLines& lines, std::optional<TKeepOld>* later) {
  TState& state = *state_;
  if (!state.Open()) return false;
  // The copy of a file that the group replaces by a new one, with the bytes
  // it has: the old file itself, linked into the folder with the group's
  // copies. Nothing is written twice; it was read whole.
  if (later && state.writes && state.directoryWritable && !state.linksRefused &&
      MayKeepByLink(state.disk, lines, state.directory + PathSeparator + name, state.folder.get(), state.seen,
                    name)) {
    *later =
        TKeepOld{state.folder.get(), name, BackupFolderPath(state.selection) + name, &state.linksRefused};
    return true;
  }
  // The copy is as private as its file, takes its owner and ACL, replaces
  // whatever stands under its name, and is named only while the file is
  // still the version read.
  const std::string source = state.directory + PathSeparator + name;
  const std::string shown = BackupFolderPath(state.selection) + name;
  if (state.writes) {
    state.writes->WriteCopy(state.folder.get(), name, lines,
                            CopyBits(PermissionBits(lines.Stamp(), source), lines.Stamp()), source, shown);
  } else {
    WriteCopy(state.folder.get(), name, lines, CopyBits(PermissionBits(lines.Stamp(), source), lines.Stamp()),
              source, shown);
  }
  return true;
}

void TBackupWriter::CopyAsRead(const std::string& name, const TFileStamp& stamp) {
  TState& state = *state_;
  try {
    if (!state.Open()) return;
    // Read without a lock: another program may hold one (that may be why
    // the write failed). The bytes count only where the file was the
    // version read from before the read to after it.
    TUniqueFd file(state.disk.Open(state.parent.get(), name.c_str(),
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
    const TWriteTarget copy =
        TWriteTarget::Entry(state.folder.get(), name, BackupFolderPath(state.selection) + name)
            .WithMode(CopyBits(stamp.mode));
    ReplaceFileContent(copy, bytes, TWriteGuard{nullptr, &from}, state.disk);  // the file's own error is told
  } catch (const std::bad_alloc&) {
    // No memory for the copy: the file's own error is the one told.
  }
}
