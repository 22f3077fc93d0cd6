#include "command_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <map>
#include <utility>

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

// The longest path of a folder that is used as it is: room behind it for
// "/QK_BACKUP/", a name and a temporary name within PATH_MAX.
constexpr size_t kPathRoom = PATH_MAX - NAME_MAX - 32;

// A folder's descriptor, closed with it.
class TFolderFd {
 public:
  explicit TFolderFd(int fd = -1) : fd_(fd) {}
  TFolderFd(TFolderFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TFolderFd& operator=(TFolderFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~TFolderFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The folder `relative` below `root`, opened through descriptors a part of
// the path at a time, so that its depth is not limited by PATH_MAX.
TFolderFd OpenBelow(const std::string& root, const std::string& relative) {
  TFolderFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (size_t start = 0; folder && start < relative.size();) {
    // As many whole names as fit in one call.
    size_t end = relative.size();
    if (end - start > kPathRoom) {
      end = relative.rfind(PathSeparator, start + kPathRoom);
      if (end == std::string::npos || end <= start) return TFolderFd();
    }
    const std::string part = relative.substr(start, end - start);
    folder = TFolderFd(::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    start = end + 1;
  }
  return folder;
}

// The folders too deep for a path, by path, each held open for the rest of
// the command.
std::map<std::string, TFolderFd>& DeepFolders() {
  static std::map<std::string, TFolderFd> folders;
  return folders;
}

std::string JoinPath(const std::string& root, const std::string& relative) {
  return relative.empty() ? root : root + PathSeparator + relative;
}

// Adds the folders below `relative` (open as `folder`) to `out`: each opened
// from its parent's descriptor, so that a deep tree costs one open a folder.
void AddFoldersBelow(const std::string& root, int folder, const std::string& relative,
                     std::vector<std::string>& out) {
  std::vector<std::string> names;
  const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // for the listing alone
  if (DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr) {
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
  } else if (own >= 0) {
    ::close(own);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int order = ::strcoll(a.c_str(), b.c_str());
    return order != 0 ? order < 0 : a < b;
  });
  for (const std::string& name : names) {
    const std::string below = relative.empty() ? name : relative + PathSeparator + name;
    TFolderFd child(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child) {
      // Gone, or replaced by a link meanwhile, is no error; anything else is told.
      if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) {
        std::cerr << "zaridev: Verzeichnis " << JoinPath(root, below)
                  << " kann nicht geöffnet werden: " << std::strerror(errno) << std::endl;
      }
      continue;
    }
    out.push_back(below);
    const std::string path = JoinPath(root, below);
    if (path.size() <= kPathRoom) {
      AddFoldersBelow(root, child.get(), below, out);
      continue;
    }
    TFolderFd& kept = DeepFolders()[path];
    kept = std::move(child);
    AddFoldersBelow(root, kept.get(), below, out);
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
  if (arguments.recursive) {
    const TFolderFd root(::open(arguments.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root) AddFoldersBelow(arguments.directory, root.get(), "", folders);
  }
  return folders;
}

std::string FolderPath(const TArguments& arguments, const std::string& relative) {
  if (!arguments.paths.empty()) return relative.empty() ? "." : relative;
  const std::string path = JoinPath(arguments.directory, relative);
  if (path.size() <= kPathRoom) return path;
  // Too deep for a path: the folder is reached through the descriptor the
  // walk keeps open, by its name in /proc.
  TFolderFd& folder = DeepFolders()[path];
  if (!folder) folder = OpenBelow(arguments.directory, relative);
  return folder ? "/proc/self/fd/" + std::to_string(folder.get()) : path;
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
