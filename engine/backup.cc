#include "backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "paths.h"
#include "run_support.h"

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
  if (!IsDirectory(folder) && ::mkdir(folder.c_str(), 0777) != 0 &&
      !(errno == EEXIST && IsDirectory(folder))) {
    return false;
  }
  WriteLines(BackupFolderPath(selection) + name, lines);
  return true;
}

void RestoreFromBackup(TFileSelection& selection, std::vector<std::string>& names, TUiPort& ui) {
  TBusyScope busy(ui);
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
    TLines lines = ReadLines(BackupFolderPath(selection) + name);
    WriteLines(selection.Directory() + PathSeparator + name, lines);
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
