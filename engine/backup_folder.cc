/*
 * Builds the backup folder path, trailing separator included, for appending names.
 */
#include "backup_folder.h"

#include "paths.h"

std::string BackupFolderPath(const TFileSelection& selection) {
  return selection.Directory() + PathSeparator + std::string(BackupFolderName) + PathSeparator;
}
