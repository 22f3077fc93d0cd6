#pragma once

// Where the backup copies of a folder's files live.

#include <string>
#include <string_view>

#include "file_selection.h"

/// The subfolder of the selection's directory that holds one copy of each
/// file as the latest backup-making replace run read it.
inline constexpr std::string_view BackupFolderName = "QK_BACKUP";

/// Directory() + "/QK_BACKUP/".
std::string BackupFolderPath(const TFileSelection& selection);
