#include "backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "paths.h"
#include "run_safety.h"
#include "text_files.h"
#include "ticked_files.h"

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string BackupFolderPath(const TFileSelection& selection) {
  return selection.Directory() + PathSeparator + std::string(BackupFolderName) + PathSeparator;
}

bool BackupFolderExists(const TFileSelection& selection) {
  return IsDirectory(selection.Directory() + PathSeparator + std::string(BackupFolderName));
}

bool SaveBackup(const TFileSelection& selection, const std::string& name, const TLines& lines) {
  const std::string folder = BackupFolderPath(selection);
  if (!IsDirectory(folder)) {
    // Made private first, then given the directory's own bits, so nothing
    // is ever readable through a folder wider than the directory.
    if (::mkdir(folder.c_str(), 0700) == 0) {
      ::chmod(folder.c_str(), PermissionBits(selection.Directory()) | S_IRWXU);
    } else if (!(errno == EEXIST && IsDirectory(folder))) {
      return false;
    }
  }
  // The copy is as private as its file, and replaces whatever stands under
  // its name: a link planted in the folder is never written through.
  WriteCopy(BackupFolderPath(selection) + name, lines,
            PermissionBits(lines, selection.Directory() + PathSeparator + name));
  return true;
}

void RestoreFromBackup(TFileSelection& selection, std::vector<std::string>& names, TUiPort& ui) {
  TBusyScope busy(ui);
  // Leftovers of a crashed write would keep the folder from being removed.
  TTemporarySweep sweep;
  sweep.Folder(BackupFolderPath(selection));
  if (!selection.ListDirectory(BackupFolderPath(selection), "*.*", names)) {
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
  int position = 0;
  for (const std::string& name : found) {
    ui.StepProgress(TProgressBar::pbAllFiles);
    ui.SetLabel(TStatusLabel::lAllFiles, FileCountText(++position, count));
    ui.ProcessEvents();
    const std::string target = selection.Directory() + PathSeparator + name;
    sweep.Folder(selection.Directory());
    ForFile(target, [&] { RestoreFile(BackupFolderPath(selection) + name, target); });
    if (::unlink((BackupFolderPath(selection) + name).c_str()) != 0) {
      ui.ShowError("Datei \"" + name + "\" konnte nicht aus Verzeichnis \"QK_BACKUP\" gelöscht werden!");
    }
  }
  if (::rmdir(BackupFolderPath(selection).c_str()) != 0) {
    ui.ShowError("Verzeichnis \"QK_BACKUP\" konnnte nicht gelöscht werden!");
  }
  ui.ShowInfo("Dateien wurden wieder hergestellt.");
  ui.SetLabel(TStatusLabel::lFile, "");
}
