#pragma once

// Replacing a file's content safely, and making new files.

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "content_sink.h"
#include "disk.h"
#include "file_names.h"
#include "file_stamp.h"
#include "pending_replace.h"

class TWriteGroup;

/// Where new content goes, and the bits it gets.
struct TWriteTarget {
  /// The file at `path`: a symbolic link is followed (the link stays and
  /// its target changes); a file with other names, or one in a folder
  /// where no new file may be made, is written over in place.
  static TWriteTarget Path(const std::string& path) { return {path, -1, path, std::nullopt}; }
  /// The name `name` of the open folder `folder` itself, its messages
  /// saying `shown`: whatever stands there (a symbolic link, a file with
  /// other names, a read-only file) is replaced by the new file, never
  /// written through or refused; it is made, named and flushed through the
  /// folder's descriptor, whatever link may stand where the folder's name was.
  static TWriteTarget Entry(int folder, const std::string& name, const std::string& shown) {
    return {name, folder, shown, std::nullopt};
  }
  /// The same file, but a symbolic link that stands under its name (or is
  /// put there meanwhile) is never followed: the write fails, and no file
  /// elsewhere changes.
  TWriteTarget NotFollowed() const {
    TWriteTarget target = *this;
    target.followLinks = false;
    return target;
  }
  /// The same file, made only where its name is free: a file that stands
  /// there (or appears meanwhile) is kept, and the write fails (kTaken).
  TWriteTarget NewOnly() const {
    TWriteTarget target = *this;
    target.newOnly = true;
    return target;
  }
  /// The same target with the permission bits `bits` for the new file, in
  /// place of the old file's.
  TWriteTarget WithMode(mode_t bits) const {
    TWriteTarget target = *this;
    target.mode = bits;
    return target;
  }

  std::string name;  // a path, or a name in `folder`
  int folder = -1;
  std::string shown;
  std::optional<mode_t> mode;
  bool followLinks = true;
  bool newOnly = false;
};

/// What the new content must still find when it takes its place.
struct TWriteGuard {
  /// The file is still this version up to the moment the new content takes
  /// its place; else it is left alone (kChanged).
  const TFileStamp* unchangedSince = nullptr;
  /// The file the new one is made from (a backup copy's file, a piece's
  /// source): the new file takes its owner, group and extended attributes,
  /// and is named only while the source is still this version; else
  /// nothing is named (kSourceChanged).
  const TSourceFile* source = nullptr;
};

/// Replaces the content of the file `target` (or creates it) so that a
/// failure at any point leaves the old file exactly as it was:
///  - the bytes go to an unnamed file in the same folder (a hidden
///    temporary one where the file system cannot make unnamed files), are
///    flushed, named and renamed over the file; permission bits, owner
///    (where allowed) and extended attributes are carried over. A crash
///    before the rename leaves the old file and no new name;
///  - a symbolic link is followed, so the link stays and its target changes;
///  - a file with several hard links, or one in a folder where no temporary
///    file may be created, is rewritten in place once the space it needs is
///    reserved and its old bytes are durable in a rollback copy beside it
///    (TRollback): whatever fails, it is whole old or whole new, and a
///    crash in the middle leaves the copy to the next run in its folder
///    (kHalfWritten where the old bytes could not be put back at once).
/// kFailed, with the old file untouched, for a missing folder, a file
/// without any write permission bit or not writable by this user, and any
/// failure to write; kInUse for a file that another process holds locked.
/// `size` gives the number of bytes `source` produces.
TWriteResult ReplaceFileContent(const TWriteTarget& target, const TContentSize& size,
                                const TContentSource& source, const TWriteGuard& guard = {},
                                TDisk& disk = RealDisk());

/// The same for content that is at hand as one piece.
TWriteResult ReplaceFileContent(const TWriteTarget& target, std::string_view bytes,
                                const TWriteGuard& guard = {}, TDisk& disk = RealDisk());

/// ReplaceFileContent that throws: TFileError("Datei <path> wurde während
/// der Bearbeitung geändert") for kChanged, TFileError("Datei <path> kann
/// nicht erstellt werden") for kFailed, the in-use error for kInUse, the
/// changed error of the source for kSourceChanged, and the out-of-memory
/// error of
/// `path` when memory runs out.
void ReplaceFileOrThrow(const TWriteTarget& target, const TContentSize& size, const TContentSource& source,
                        const TWriteGuard& guard = {}, TDisk& disk = RealDisk());

/// ReplaceFileOrThrow for a run's write group (TRunWrites): the new content
/// is written now and put in place with the group's other files when the
/// group is committed (TWriteGroup::Commit); a file written over in place
/// is written at once, after what the group holds is in place. `existed`,
/// if given, is told whether a file stood under the name (links followed)
/// and is replaced, rather than made. With `keepOld` (and a guard's
/// `unchangedSince`), the old file is kept as its backup copy (TKeepOld); a
/// file that could only be written in place then fails (kFailed, kChanged
/// where its links changed since it was read) rather than lose it.
void HandToGroupOrThrow(TWriteGroup& group, const TWriteTarget& target, const TContentSize& size,
                        const TContentSource& source, const TWriteGuard& guard,
                        const TKeepOld* keepOld = nullptr, bool* existed = nullptr);
