#pragma once

// Replacing a file's content safely, and making new files.

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "content_sink.h"
#include "file_names.h"
#include "file_stamp.h"
#include "pending_replace.h"

class TFolderFlushes;
class TWriteGroup;

/// The old file kept as the backup copy `name` of the open folder `folder`
/// (its messages say `shown`) by a link rather than a copy of its bytes:
/// for a file whose copy would hold its very bytes and that a write group
/// replaces by a new file. The link is made when the group puts its files
/// in place, with its copies, while the file is still the version read.
/// Where another program holds the file open (it would go on writing into
/// the copy) or the file system takes no hard links (then `linksRefused`,
/// if given, is set, for the files that follow), the copy is written from
/// the file's bytes instead. A link whose file is not replaced after all
/// becomes a written copy as the pending replacement goes: no copy shares
/// its inode with a live file.
struct TKeepOld {
  int folder = -1;
  std::string name;
  std::string shown;
  bool* linksRefused = nullptr;
};

struct TWriteOptions {
  /// When set, the file must still be this version of it up to the moment
  /// the new content takes its place; else it is left alone (kChanged).
  const TFileStamp* unchangedSince = nullptr;
  /// The permission bits of the new file, in place of the old file's.
  std::optional<mode_t> mode;
  /// Replaces the name itself: a symbolic link, a hard-linked or a
  /// read-only file under it is replaced by the new file, never written
  /// through or refused.
  bool replaceEntry = false;
  /// `path` is a name in this open folder (with replaceEntry): the file is
  /// made, named and flushed there, whatever a link may stand where the
  /// folder's name was.
  int folder = -1;
  /// The path the messages give for `path` in `folder`.
  std::string shown;
  /// The file this one is made from; kSourceChanged where it changed.
  const TSourceFile* source = nullptr;
  /// The run's write group: the new content is written now and put in
  /// place with the group's other files when the group is committed
  /// (TWriteGroup::Commit); the result is then kWritten for "will be".
  /// Not for files rewritten in place: those are written at once.
  TWriteGroup* group = nullptr;
  /// The run's folder flushes: the folder is flushed at their end rather
  /// than at once, and the next unnamed file is made while this one is
  /// flushed. Without them the folder is flushed before the call returns.
  TFolderFlushes* flushes = nullptr;
  /// Told whether a file stood under the name (links followed) and was
  /// replaced, rather than made.
  bool* existed = nullptr;
  /// With `group` and `unchangedSince`: the old file is kept so. A file
  /// that could only be written in place fails (kFailed, kChanged where
  /// its links changed since it was read) rather than lose it.
  const TKeepOld* keepOld = nullptr;
};

/// The options of a backup copy: a new file, the name `name` of the open
/// folder `folder` when ReplaceFileContent is given it, that replaces
/// whatever stands there (a link is never written through), with the bits
/// `mode`, made from `from`, its messages saying `shown`.
TWriteOptions CopyOptions(int folder, unsigned mode, const TSourceFile& from, const std::string& shown);

/// Replaces the content of the file at `path` (or creates it) so that a
/// failure at any point leaves the old file exactly as it was:
///  - the bytes go to an unnamed file in the same folder (a hidden
///    temporary one where the file system cannot make unnamed files), are
///    flushed, named and renamed over the file; permission bits, owner
///    (where allowed) and extended attributes are carried over. A crash
///    before the rename leaves the old file and no new name;
///  - a symbolic link is followed, so the link stays and its target changes;
///  - a file with several hard links, or one in a folder where no temporary
///    file may be created, is rewritten in place once the space it needs is
///    reserved. That path is safe against full disks and I/O errors, not
///    against a crash in the middle of the write.
/// kFailed, with the old file untouched, for a missing folder, a file
/// without any write permission bit or not writable by this user, and any
/// failure to write; kInUse for a file that another process holds locked.
/// `size` gives the number of bytes `source` produces.
TWriteResult ReplaceFileContent(const std::string& path, const TContentSize& size,
                                const TContentSource& source, const TWriteOptions& options = {});

/// What ReplaceFileContent would answer for `path`, as far as it can be
/// told without writing or opening it for writing: kFailed for a file that
/// may not be written (not a regular file, no write bit, not writable by
/// this user), kInUse for one that another process holds locked, else
/// kWritten.
TWriteResult ProbeReplace(const std::string& path);

/// The same for content that is at hand as one piece.
TWriteResult ReplaceFileContent(const std::string& path, std::string_view bytes,
                                const TWriteOptions& options = {});

/// ReplaceFileContent that throws: TFileError("Datei <path> wurde während
/// der Bearbeitung geändert") for kChanged, TFileError("Datei <path> kann
/// nicht erstellt werden") for kFailed, the in-use error for kInUse, the
/// changed error of the source for kSourceChanged, and the out-of-memory
/// error of
/// `path` when memory runs out.
void ReplaceFileOrThrow(const std::string& path, const TContentSize& size, const TContentSource& source,
                        const TWriteOptions& options = {});
