#include "command_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "backup.h"
#include "paths.h"
#include "skipped_files.h"

int UsageError(const std::string& text) {
  std::cerr << "zaridev: " << text << std::endl;
  return kExitUsage;
}

// Why `path` cannot be the folder of a command, or empty where it can.
std::string NotAFolder(const std::string& path) {
  struct stat st {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) {
    return "Unbekanntes Verzeichnis: " + path;
  }
  if (!S_ISDIR(st.st_mode)) return path + " ist eine Datei, kein Verzeichnis";
  return {};
}

// The folders a command works on, as paths below the one given ("" for it):
// that one, and with -R every folder below it that is neither hidden nor a
// backup folder nor reached through a link, each before the folders in it,
// in sorted order.
namespace {

void AddFoldersBelow(const std::string& root, const std::string& relative, std::vector<std::string>& out) {
  const std::string path = relative.empty() ? root : root + PathSeparator + relative;
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    bool backupListed = false;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == BackupFolderName) backupListed = true;
      if (name.empty() || name[0] == '.' || name == BackupFolderName) continue;
      struct stat st {};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        names.push_back(name);
      }
    }
    // Where names are one file in any case (FAT, exFAT), a folder listed
    // as "qk_backup" is the backup folder that the name QK_BACKUP reaches.
    struct stat st {};
    if (!backupListed &&
        ::fstatat(::dirfd(dir), std::string(BackupFolderName).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      std::erase_if(names, [](const std::string& name) {
        return ::strcasecmp(name.c_str(), std::string(BackupFolderName).c_str()) == 0;
      });
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int order = ::strcoll(a.c_str(), b.c_str());
    return order != 0 ? order < 0 : a < b;
  });
  for (const std::string& name : names) {
    const std::string below = relative.empty() ? name : relative + PathSeparator + name;
    out.push_back(below);
    AddFoldersBelow(root, below, out);
  }
}

}  // namespace

namespace {

// A named file's folder as given ("" for the current one) and its name.
std::pair<std::string, std::string> FolderAndName(const std::string& path) {
  const size_t slash = path.rfind(PathSeparator);
  if (slash == std::string::npos) return {"", path};
  return {slash == 0 ? std::string(1, PathSeparator) : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

std::vector<std::string> RunFolders(const TArguments& arguments) {
  if (!arguments.paths.empty()) {
    std::vector<std::string> folders;
    for (const std::string& path : arguments.paths) {
      const std::string folder = FolderAndName(path).first;
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    return folders;
  }
  std::vector<std::string> folders{""};
  if (arguments.recursive) AddFoldersBelow(arguments.directory, "", folders);
  return folders;
}

std::string FolderPath(const TArguments& arguments, const std::string& relative) {
  if (!arguments.paths.empty()) return relative.empty() ? "." : relative;
  return relative.empty() ? arguments.directory : arguments.directory + PathSeparator + relative;
}

// How names of the folder `relative` are shown: relative to the one given.
std::string NamePrefix(const std::string& relative) {
  return relative.empty() || relative.back() == PathSeparator ? relative : relative + PathSeparator;
}

// Lists the directory with the filter and ticks every file, or those named;
// false (after the usage error) for an unknown directory or name. With
// `relative`, the folder of that path below the directory.
bool Select(const TArguments& arguments, TFileSelection& selection, const std::string& relative) {
  selection.DirectoryText = FolderPath(arguments, relative);
  selection.TrimDirectoryText = false;
  // Named files: every file of their folder is listed, those named ticked.
  const bool named = !arguments.paths.empty();
  selection.FilterText = named ? "*" : arguments.filter;
  std::vector<std::string> names = arguments.files;
  for (const std::string& path : arguments.paths) {
    if (auto [folder, name] = FolderAndName(path); folder == relative) names.push_back(name);
  }
  if (const std::string why = NotAFolder(selection.Directory()); !why.empty()) {
    UsageError(why);
    return false;
  }
  selection.Refresh();
  if (names.empty()) {
    selection.CheckAll();
    return true;
  }
  for (const std::string& name : names) {
    bool found = false;
    for (int i = 0; i < selection.Count(); ++i) {
      if (selection.Name(i) == name) {
        selection.SetChecked(i, true);
        found = true;
      }
    }
    if (!found && named) {
      struct stat st {};
      const std::string path = NamePrefix(relative) + name;
      UsageError(::lstat(path.c_str(), &st) != 0
                     ? "Unbekannte Datei: " + path
                     : path +
                           " ist keine Datei, die bearbeitet wird (versteckt, "
                           "Link auf ein Verzeichnis oder kein gewöhnlicher Name)");
      return false;
    }
    if (!found) {
      UsageError("Datei nicht in der Liste: " + name + " (Filter \"" + arguments.filter + "\")");
      return false;
    }
  }
  return true;
}

// The ticked files in the run's order, with their sizes, for the progress
// line.
void AddTickedSizes(const TFileSelection& selection, const std::string& prefix,
                    std::vector<std::pair<std::string, uint64_t>>& files) {
  for (int i = 0; i < selection.Count(); ++i) {
    if (!selection.Checked(i)) continue;
    struct stat st {};
    const bool known = ::stat(selection.FilePath(i).c_str(), &st) == 0;
    files.emplace_back(prefix + selection.Name(i), known ? static_cast<uint64_t>(st.st_size) : 0);
  }
}

// The selections of a command's folders, each listed with the filter and
// ticked; empty (after the usage error) where one cannot be made.
std::string NotWritableText(const std::string& path) {
  return "Datei " + path + " darf nicht geschrieben werden (schreibgeschützt oder keine Schreibrechte)";
}

void TellLeftOutCopies(const TArguments& arguments) {
  if (arguments.backupCopies.empty()) return;
  std::cerr << "zaridev: nicht bearbeitet (Sicherheits-Kopie in QK_BACKUP): "
            << NameList(arguments.backupCopies) << std::endl;
}

TSelections SelectAll(const TArguments& arguments, TUiPort& port) {
  TellLeftOutCopies(arguments);
  TSelections selections;
  for (const std::string& relative : RunFolders(arguments)) {
    auto selection = std::make_unique<TFileSelection>(port);
    if (!Select(arguments, *selection, relative)) return {};
    selections.emplace_back(relative, std::move(selection));
  }
  return selections;
}

std::vector<std::pair<std::string, uint64_t>> TickedSizes(const TSelections& selections) {
  std::vector<std::pair<std::string, uint64_t>> files;
  for (const auto& [relative, selection] : selections)
    AddTickedSizes(*selection, NamePrefix(relative), files);
  return files;
}

size_t TickedCount(const TSelections& selections) {
  size_t ticked = 0;
  for (const auto& [relative, selection] : selections) {
    for (int i = 0; i < selection->Count(); ++i) ticked += selection->Checked(i) ? 1 : 0;
  }
  return ticked;
}

std::string Files(size_t n) { return std::to_string(n) + (n == 1 ? " Datei" : " Dateien"); }

void ShowFailed(const std::vector<std::string>& failed, bool dryRun) {
  std::string names;
  for (const std::string& name : failed) names += (names.empty() ? " " : ", ") + name;
  const char* verb = !dryRun              ? " fehlgeschlagen:"
                     : failed.size() == 1 ? " würde fehlschlagen:"
                                          : " würden fehlschlagen:";
  std::cerr << "zaridev: " << Files(failed.size()) << verb << names << std::endl;
}
