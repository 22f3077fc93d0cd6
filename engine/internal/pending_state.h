#pragma once

// What a replacement keeps from its preparation (file_replace.cc) for its
// completion (pending_replace.cc): for those two only.

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "disk.h"
#include "file_attributes.h"
#include "file_names.h"
#include "file_read.h"
#include "folder_flushes.h"
#include "old_file_copy.h"
#include "temporary_file.h"
#include "unique_fd.h"
#include "write_result.h"

// The file whose content is replaced: open for writing and write-locked,
// or not open where there is none yet.
struct TOriginal {
  TUniqueFd fd;
  struct stat st {};
};

// What the completion of a replacement needs, kept from its preparation.
struct TPendingState {
  explicit TPendingState(TDisk& disk) : disk(disk) {}
  TDisk& disk;
  TUniqueFd folder;  // the folder given open, held while pending (and while `temp` goes)
  TOriginal original;
  std::unique_ptr<TTemporary> temp;
  std::string target;  // the path, or the name in `folder`
  std::string dir;
  std::optional<TFileStamp> unchangedSince;
  std::optional<TSourceFile> source;
  std::string shown;
  TFolderFlushes* flushes = nullptr;
  bool grouped = false;  // its group flushes a given folder once for all
  size_t bytes = 0;
  TUniqueFd keepFolder;  // open where it keeps the old file as the copy `keepOld`
  TKeepOld keepOld;
  bool linked = false;   // the copy `keepOld` is a link of the old file
  bool placed = false;   // the new content took its place
  bool newOnly = false;  // a file standing under its name is not replaced

  // The copy `keepOld` written from the old file's bytes.
  TWriteResult WriteCopyOfOld() {
    return CopyOpenFileAs(disk, original.fd.get(), CopyBits(original.st.st_mode), keepFolder.get(),
                          keepOld.name)
               ? TWriteResult::kWritten
               : TWriteResult::kFailed;
  }
  // A copy linked for a file that was not replaced after all would change
  // with the file: it becomes a written copy of the same bytes, or goes
  // where that cannot be made (the file itself is as it was).
  void Unshare() noexcept {
    const int at = keepFolder.get();
    if (!IsLinkOf(disk, at, keepOld.name, original.st)) return;
    bool copied = false;
    try {
      copied = StillUnchanged() && WriteCopyOfOld() == TWriteResult::kWritten;
    } catch (...) {
    }
    if (!copied) disk.Remove(at, keepOld.name.c_str());
  }

  int At() const { return folder ? folder.get() : AT_FDCWD; }
  // The look at the old file after it left its name for `name` (an
  // exchange): false where it is seen to be no longer as read. Its status
  // time changed with the move. A look that fails tells nothing: the new
  // file, which any program opening the name writes into now, stays.
  bool OldUnchangedAs(const std::string& name) const {
    struct stat now {};
    if (disk.Look(At(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return true;
    TFileStamp seen = StampOfStat(now);
    seen.changedNs = unchangedSince->changedNs;
    return seen == *unchangedSince;
  }
  // The last look before the new content takes the file's place.
  bool StillUnchanged() const {
    struct stat now {};
    return !unchangedSince || (disk.Look(At(), target.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                               StampOfStat(now) == *unchangedSince);
  }
  // After the rename: the replaced file is let go (its blocks are free
  // again before the next file needs room) and the folder flushed, or left
  // to the group's flushes.
  void LetGo() {
    if (folder) {
      if (!grouped) Flush(disk, folder.get());
      return;
    }
    original.fd = TUniqueFd();
    if (!flushes) {
      SyncDirectory(disk, dir);
      return;
    }
    flushes->Add(dir);
  }
};
