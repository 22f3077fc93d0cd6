#pragma once

#include <string>
#include <vector>

#include "backup_folder.h"
#include "file_selection.h"
#include "run_disk.h"
#include "text_lines.h"
#include "ui_port.h"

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

/// Writes every copy in the folder back over its file in the directory,
/// byte for byte, deletes the copies and removes the folder. `names` is
/// filled with what the folder held. A folder that is a link is not used;
/// a copy that is a link, or that another user put there for a file not
/// theirs, is named and stays. Errors of reading and writing leave it,
/// with the files restored so far restored and the rest still in the
/// folder.
void RestoreFromBackup(TFileSelection& selection, std::vector<std::string>& names, TUiPort& ui,
                       const TRunDisk& on = TRunDisk());
