#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_selection.h"
#include "file_stamp.h"
#include "text_lines.h"
#include "ui_port.h"

class TWriteGroup;
struct TKeepOld;

/// The subfolder of the selection's directory that holds one copy of each
/// file as the latest backup-making replace run read it.
inline constexpr std::string_view BackupFolderName = "QK_BACKUP";

/// Directory() + "/QK_BACKUP/".
std::string BackupFolderPath(const TFileSelection& selection);

/// Whether Directory() + "/QK_BACKUP" is a directory (a plain file or a
/// link of that name does not count).
bool BackupFolderExists(const TFileSelection& selection);
/// Whether a backup run could make its copies, as far as can be told
/// without writing: the folder is a real directory this user may write
/// into, or it is missing and the directory may be written into.
bool BackupFolderUsable(const TFileSelection& selection);

/// Writes `lines` as the copy of `name`, creating the folder (one level)
/// when it is missing, without any write bit for others. False, with
/// nothing written, when the folder cannot be created or a link stands
/// under its name; errors of WriteCopy leave it.
bool SaveBackup(const TFileSelection& selection, const std::string& name, const TLines& lines);

/// The backup copies of one replace run: the folder is opened once (and
/// looked at again, by one cheap look, before each copy: a folder removed
/// meanwhile is made anew), cleared of crashed writes' leftovers once, and
/// the copies are stored with the run's `group`, if any.
class TBackupWriter {
 public:
  TBackupWriter(const TFileSelection& selection, TWriteGroup* group = nullptr);
  ~TBackupWriter();
  TBackupWriter(const TBackupWriter&) = delete;
  TBackupWriter& operator=(const TBackupWriter&) = delete;
  /// SaveBackup for this run. With `later`, a copy that would hold the
  /// file's very bytes and may be kept by a link to the file (TKeepOld) is
  /// not written: `later` gets it, for the file's write (RewriteLines), or
  /// for Save once more where the file is not written.
  bool Save(const std::string& name, const TLines& lines, std::optional<TKeepOld>* later = nullptr);
  /// For a copy left for the file's write when that write never came (an
  /// error, a stop): the file stays as it was, and its copy is written now,
  /// of its bytes, while it is still the version `stamp` read. An earlier
  /// copy is never left standing for a file that the run read. Throws
  /// nothing: the error told is the file's own.
  void CopyAsRead(const std::string& name, const TFileStamp& stamp);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

/// Writes every copy in the folder back over its file in the directory,
/// byte for byte, deletes the copies and removes the folder. `names` is
/// filled with what the folder held. A folder that is a link is not used;
/// a copy that is a link, or that another user put there for a file not
/// theirs, is named and stays. Errors of reading and writing leave it,
/// with the files restored so far restored and the rest still in the
/// folder.
void RestoreFromBackup(TFileSelection& selection, std::vector<std::string>& names, TUiPort& ui);
