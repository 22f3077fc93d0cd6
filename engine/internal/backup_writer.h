#pragma once

// The backup copies of a replace run.

#include <memory>
#include <optional>
#include <string>

#include "disk.h"
#include "file_selection.h"
#include "file_stamp.h"
#include "text_lines.h"
#include "unique_fd.h"

class TRunWrites;
struct TKeepOld;

/// The backup folder of the open folder `directory`, opened as the real
/// directory it must be: a link standing under its name is never followed.
/// Closed when it is missing or not a directory.
TUniqueFd OpenBackupFolder(TDisk& disk, int directory);

/// Whether the backup folder `st` describes, in the folder `parent`, may
/// hold this user's copies: it is theirs, and nobody else may write into it
/// (who could swap or delete the copies the undo writes back) unless they
/// may as well write into the folder above without a sticky bit (a file
/// system without permission bits, FAT or exFAT, shows every folder so):
/// there they could replace the files themselves.
bool IsOwnBackupFolder(const struct stat& st, const struct stat& parent);

/// The backup copies of one replace run: the folder is opened once (and
/// looked at again, by one cheap look, before each copy: a folder removed
/// meanwhile is made anew), cleared of crashed writes' leftovers once, and
/// the copies are stored with the run's `writes`, if any (else at once).
class TBackupWriter {
 public:
  explicit TBackupWriter(const TFileSelection& selection, TRunWrites* writes = nullptr);
  ~TBackupWriter();
  TBackupWriter(const TBackupWriter&) = delete;
  TBackupWriter& operator=(const TBackupWriter&) = delete;
  /// SaveBackup for this run. With `later`, a copy that would hold the
  /// file's very bytes and may be kept by a link to the file (TKeepOld) is
  /// not written: `later` gets it, for the file's write
  /// (TRunWrites::ReplaceLines), or for Save once more where the file is
  /// not written.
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
