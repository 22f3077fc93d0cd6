#include "commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>

#include "backup.h"
#include "file_error.h"
#include "file_selection.h"
#include "pair_list.h"
#include "paths.h"
#include "replace_run.h"
#include "splitter.h"
#include "terminal_port.h"
#include "text_encoding.h"
#include "text_files.h"

#ifndef ZARIDEV_VERSION
#define ZARIDEV_VERSION "0"
#endif

namespace {

using TCommand = TArguments::TCommand;

int UsageError(const std::string& text) {
  std::cerr << "zaridev: " << text << std::endl;
  return kExitUsage;
}

// Runs the engine's part of a command and ends its progress line. After
// Ctrl+C, "zaridev: abgebrochen" and what `howFar()` says go to standard
// error. The exit status: kExitInterrupted, kExitFailed, or kExitOk for the
// command to go on.
template <typename Work, typename HowFar>
int RunEngine(TTerminalPort& port, Work work, HowFar howFar) {
  try {
    work();
    // Ctrl+C during the last file: that file is done, but the run stopped.
    if (TTerminalPort::Interrupted()) throw TInterrupted();
  } catch (const TInterrupted&) {
    port.EndProgress();
    std::cerr << "zaridev: abgebrochen" << howFar() << std::endl;
    return kExitInterrupted;
  } catch (const TFileError& e) {
    // A failing file stops the run: its error, then how far it came.
    port.EndProgress();
    std::cerr << "zaridev: " << TTerminalPort::AsShown(e.what(), true) << '\n'
              << "zaridev: angehalten" << howFar() << std::endl;
    return kExitFailed;
  }
  port.EndProgress();
  return port.Failed() ? kExitFailed : kExitOk;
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
void AddFoldersBelow(const std::string& root, const std::string& relative, std::vector<std::string>& out) {
  const std::string path = relative.empty() ? root : root + PathSeparator + relative;
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.' || name == BackupFolderName) continue;
      struct stat st {};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        names.push_back(name);
      }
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

std::vector<std::string> RunFolders(const TArguments& arguments) {
  std::vector<std::string> folders{""};
  if (arguments.recursive) AddFoldersBelow(arguments.directory, "", folders);
  return folders;
}

// How names of the folder `relative` are shown: relative to the one given.
std::string NamePrefix(const std::string& relative) {
  return relative.empty() ? relative : relative + PathSeparator;
}

// Lists the directory with the filter and ticks every file, or those named;
// false (after the usage error) for an unknown directory or name. With
// `relative`, the folder of that path below the directory.
bool Select(const TArguments& arguments, TFileSelection& selection, const std::string& relative = {}) {
  selection.DirectoryText =
      relative.empty() ? arguments.directory : arguments.directory + PathSeparator + relative;
  selection.TrimDirectoryText = false;
  selection.FilterText = arguments.filter;
  if (const std::string why = NotAFolder(selection.Directory()); !why.empty()) {
    UsageError(why);
    return false;
  }
  selection.Refresh();
  if (arguments.files.empty()) {
    selection.CheckAll();
    return true;
  }
  for (const std::string& name : arguments.files) {
    bool found = false;
    for (int i = 0; i < selection.Count(); ++i) {
      if (selection.Name(i) == name) {
        selection.SetChecked(i, true);
        found = true;
      }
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
using TSelections = std::vector<std::pair<std::string, std::unique_ptr<TFileSelection>>>;
TSelections SelectAll(const TArguments& arguments, TUiPort& port) {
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
std::string Replacements(size_t n) { return std::to_string(n) + (n == 1 ? " Ersetzung" : " Ersetzungen"); }
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  std::string shown = text;
  for (char& c : shown) c = c == '.' ? ',' : c;
  return shown;
}

// A name as `list` shows it on a line of its own: as it is, unless it holds
// a control character (a line break would look like two names); then each
// of those and each backslash is written as an escape.
std::string ListedName(const std::string& name) {
  const bool plain = std::none_of(name.begin(), name.end(),
                                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  if (plain) return name;
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\\') {
      shown += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return shown;
}

int List(const TArguments& arguments) {
  TTerminalPort port(false, false, false);
  const TSelections selections = SelectAll(arguments, port);
  if (selections.empty()) return kExitUsage;
  for (const auto& [relative, selection] : selections) {
    for (int i = 0; i < selection->Count(); ++i) {
      const std::string name = NamePrefix(relative) + selection->Name(i);
      if (arguments.null) {
        std::cout << name << '\0';
      } else {
        std::cout << ListedName(name) << '\n';
      }
    }
  }
  return port.Failed() ? kExitFailed : kExitOk;
}

// What a replace run did with the files, for its closing line.
struct TReplaceTotals {
  size_t written = 0;
  size_t unchanged = 0;
  size_t replacements = 0;
  std::vector<std::string> notText;
  std::vector<std::string> sameFile;
  std::vector<std::string> unencodable;
  std::vector<std::string> failed;  // with --keep-going, or in a dry run: would fail
  size_t lineEndsOnly = 0;          // written without a replacement: only their line ends change
  bool keepLineEnds = false;        // which line-end rule ran

  size_t Files() const {
    return written + unchanged + notText.size() + sameFile.size() + unencodable.size() + failed.size();
  }
  void Add(const TFileOutcome& file) {
    if (!file.error.empty()) return failed.push_back(file.name);
    if (file.notText) return notText.push_back(file.name);
    if (!file.sameAs.empty()) return sameFile.push_back(file.name);
    if (file.unencodable) return unencodable.push_back(file.name);
    ++(file.written ? written : unchanged);
    if (file.written && file.replacements == 0) ++lineEndsOnly;
    replacements += file.replacements;
  }
  // "2 Dateien neu geschrieben, 1 unverändert, 3 Ersetzungen, 0 Dateien nicht
  // bearbeitet (keine Textdatei)", and the other files left alone, if any.
  std::string Text(bool dryRun) const {
    std::string text = dryRun ? "Probelauf, nichts geschrieben: " + ::Files(written) +
                                    (written == 1 ? " würde" : " würden") + " neu geschrieben, "
                              : ::Files(written) + " neu geschrieben, ";
    // The closing message names the files left alone on lines of their own.
    text += std::to_string(unchanged) + " unverändert, " + Replacements(replacements) + ", " +
            ::Files(notText.size()) + " nicht bearbeitet (keine Textdatei)";
    if (!sameFile.empty()) text += ", " + ::Files(sameFile.size()) + " nicht bearbeitet (gleiche Datei)";
    if (!unencodable.empty()) {
      text += ", " + ::Files(unencodable.size()) + " nicht bearbeitet (Zeichen nicht in Windows-1252)";
    }
    if (dryRun && lineEndsOnly > 0) {
      text += ", " + ::Files(lineEndsOnly) + " nur wegen der Zeilenenden (sie werden CR LF)";
    }
    text += keepLineEnds ? ", Zeilenenden wie gelesen" : ", Zeilenenden CR LF";
    return text;
  }
  static std::string Names(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? " (" : ", ") + names[i];
    return text.empty() ? text : text + ")";
  }
};

// The last line of a run that went on after files failed (or, in a dry
// run, would fail): how many, and which.
void ShowFailed(const std::vector<std::string>& failed, bool dryRun) {
  std::string names;
  for (const std::string& name : failed) names += (names.empty() ? " " : ", ") + name;
  const char* verb = !dryRun              ? " fehlgeschlagen:"
                     : failed.size() == 1 ? " würde fehlschlagen:"
                                          : " würden fehlschlagen:";
  std::cerr << "zaridev: " << Files(failed.size()) << verb << names << std::endl;
}

// The dry run's line for one file, its diff, if any, below it.
void ShowDryRunFile(const TFileOutcome& file, const TArguments& arguments, const std::string& changes) {
  std::cout << file.name << ": " << Replacements(file.replacements);
  if (file.written && file.replacements == 0) std::cout << ", Zeilenenden werden CR LF";
  if (arguments.verbose) {
    std::cout << (file.charset == TCharset::kWindows1252 ? " (Windows-1252)" : " (UTF-8)");
  }
  std::cout << '\n';
  if (!changes.empty()) {
    // The lines of a Windows-1252 file are shown in the terminal's UTF-8.
    std::cout << "--- " << file.path << "\n+++ " << file.path << '\n'
              << (file.charset == TCharset::kWindows1252 ? Windows1252ToUtf8(changes) : changes);
  }
  std::cout << std::flush;
}

int Replace(const TArguments& arguments) {
  const auto start = std::chrono::steady_clock::now();
  TTerminalPort port(*arguments.backup, false, arguments.dryRun);
  const TSelections selections = SelectAll(arguments, port);
  if (selections.empty()) return kExitUsage;
  if (port.ShowsProgress()) port.Follow(TickedSizes(selections), *arguments.backup && !arguments.dryRun);
  TPairList pairs;
  for (const auto& [search, replace] : arguments.pairs) pairs.Add(search, replace);

  TReplaceTotals totals;
  std::ostringstream diff;  // the changed lines of the file in hand
  TReplaceOptions options;
  options.dryRun = arguments.dryRun;
  options.charset = arguments.charset;
  options.keepGoing = arguments.keepGoing;
  options.keepLineEnds = arguments.keepLineEnds;
  totals.keepLineEnds = arguments.keepLineEnds;
  if (arguments.diff) {
    // A unified diff without context: each changed line as it is (with its
    // own line end) and as it will be written (with CR LF, or its own end).
    options.onChange = [&](size_t number, std::string_view before, std::string_view end,
                           std::string_view after) {
      diff << "@@ -" << number << " +" << number << " @@\n-" << before << end;
      if (end.empty()) diff << "\n\\ Kein Zeilenende am Dateiende\n";
      diff << '+' << after;
      if (!arguments.keepLineEnds) {
        diff << "\r\n";
      } else {
        diff << end;
        if (end.empty()) diff << "\n\\ Kein Zeilenende am Dateiende\n";
      }
    };
  }
  options.onFile = [&](const TFileOutcome& file) {
    totals.Add(file);
    if (arguments.dryRun && !file.LeftAlone() &&
        (file.written || file.replacements > 0 || arguments.verbose)) {
      // A dry run lists the files that would change (-v: every file).
      port.EndProgress();
      ShowDryRunFile(file, arguments, diff.str());
    }
    diff.str("");
    if (!file.error.empty()) port.ShowError(file.error);
  };
  // The closing message of each folder's run: its first line once at the
  // end (not in a dry run, not after a failure), the files left alone of
  // every folder below it.
  std::string success;
  std::string leftAlone;
  options.onClosing = [&](const std::string& message) {
    const std::string shown = TTerminalPort::AsShown(message, false);
    const size_t firstLineEnd = shown.find('\n');
    success = shown.substr(0, firstLineEnd);
    if (firstLineEnd != std::string::npos) leftAlone += shown.substr(firstLineEnd + 1) + '\n';
  };

  const int status = RunEngine(
      port,
      [&] {
        for (const auto& [relative, selection] : selections) {
          options.namePrefix = NamePrefix(relative);
          ReplaceInFiles(*selection, pairs, port, options);
          if (port.Failed() && !arguments.keepGoing && !arguments.dryRun) break;
        }
        if (!arguments.dryRun && totals.failed.empty() && !port.Failed()) std::cout << success << '\n';
        std::cout << leftAlone << std::flush;
      },
      [&] {
        return " nach " + Files(totals.Files()) + " von " + Files(TickedCount(selections)) +
               "; jede Datei ist ganz bearbeitet oder unverändert.";
      });
  const bool someFailed = status == kExitFailed && !totals.failed.empty();
  if (status != kExitOk && !someFailed) return status;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << totals.Text(arguments.dryRun) << ", " << Seconds(seconds) << std::endl;
  if (!someFailed) return kExitOk;
  ShowFailed(totals.failed, arguments.dryRun);
  return kExitFailed;
}

int Undo(const TArguments& arguments) {
  if (const std::string why = NotAFolder(arguments.directory); !why.empty()) return UsageError(why);
  // The folders that have a backup folder (or a link in its place, which
  // the undo names and does not use).
  std::vector<std::string> folders;
  for (const std::string& relative : RunFolders(arguments)) {
    const std::string dir =
        relative.empty() ? arguments.directory : arguments.directory + PathSeparator + relative;
    struct stat st {};
    if (::lstat((dir + PathSeparator + std::string(BackupFolderName)).c_str(), &st) == 0)
      folders.push_back(relative);
  }
  if (folders.empty()) {
    std::cerr << "zaridev: Nichts rückgängig zu machen: " << arguments.directory
              << " hat kein Verzeichnis QK_BACKUP" << (arguments.recursive ? ", auch darunter nicht" : "")
              << std::endl;
    return kExitFailed;
  }
  // One closing message for all folders.
  TTerminalPort port(false, false, arguments.recursive);
  size_t done = 0;
  const int status = RunEngine(
      port,
      [&] {
        for (const std::string& relative : folders) {
          TFileSelection selection(port);
          selection.DirectoryText =
              relative.empty() ? arguments.directory : arguments.directory + PathSeparator + relative;
          selection.TrimDirectoryText = false;
          std::vector<std::string> names;
          RestoreFromBackup(selection, names, port);
          if (port.Failed()) return;
          ++done;
        }
        if (arguments.recursive) std::cout << "Dateien wurden wieder hergestellt." << std::endl;
      },
      [&] {
        return arguments.recursive
                   ? " nach " + std::to_string(done) + " von " + std::to_string(folders.size()) +
                         " Verzeichnissen; die übrigen Kopien liegen noch in ihrem QK_BACKUP."
                   : "; die übrigen Kopien liegen noch in QK_BACKUP.";
      });
  return status;
}

// The pieces a split would write of one file, and those of their names
// that are taken already.
struct TSplitPlan {
  std::string name;
  std::vector<std::string> pieces;
  std::vector<std::string> taken;
  bool split = true;  // false: not text, left alone
};

// Works out each ticked file's pieces by reading its lines as the splitter
// will (a file that is not text is not split; an empty one gets none).
void PlanSplit(const TFileSelection& selection, const std::string& prefix, size_t perPiece,
               std::vector<TSplitPlan>& plans) {
  for (int i = 0; i < selection.Count(); ++i) {
    if (!selection.Checked(i)) continue;
    TSplitPlan plan;
    plan.name = selection.Name(i);
    const TLines lines = ReadLines(selection.FilePath(i));
    plan.split = lines.Kind() != TTextKind::kBinary;
    const size_t count = plan.split ? (lines.size() + perPiece - 1) / perPiece : 0;
    for (size_t k = 1; k <= count; ++k) {
      const std::string piece = std::to_string(k) + "_" + plan.name;
      plan.pieces.push_back(prefix + piece);
      struct stat st {};
      if (::lstat((selection.Directory() + PathSeparator + piece).c_str(), &st) == 0) {
        plan.taken.push_back(plan.pieces.back());
      }
    }
    plan.name = prefix + plan.name;
    plans.push_back(std::move(plan));
  }
}

// "a, b, c" of at most ten names, then " und N weitere".
std::string NameList(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size() && i < 10; ++i) text += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > 10) text += " und " + std::to_string(names.size() - 10) + " weitere";
  return text;
}

// What split --dry-run prints: each file's pieces, what they would
// overwrite and whether the file would be deleted.
int ShowSplitPlan(const std::vector<TSplitPlan>& plans, bool deleteOriginals) {
  size_t pieces = 0, taken = 0, files = 0;
  for (const TSplitPlan& plan : plans) {
    if (!plan.split) {
      std::cout << plan.name << ": nicht geteilt (keine Textdatei)\n";
      continue;
    }
    ++files;
    pieces += plan.pieces.size();
    taken += plan.taken.size();
    std::cout << plan.name << ": " << plan.pieces.size() << (plan.pieces.size() == 1 ? " Teil" : " Teile");
    if (!plan.pieces.empty()) std::cout << " (" << NameList(plan.pieces) << ")";
    if (!plan.taken.empty()) std::cout << ", überschreibt " << NameList(plan.taken);
    if (deleteOriginals) std::cout << ", " << plan.name << " wird gelöscht";
    std::cout << '\n';
  }
  std::cout << "Probelauf, nichts geschrieben: " << Files(files) << " in " << pieces
            << (pieces == 1 ? " Teil" : " Teile") << ", davon " << taken << " über vorhandene Dateien"
            << std::endl;
  return kExitOk;
}

int Split(const TArguments& arguments) {
  TTerminalPort port(false, arguments.deleteOriginals, arguments.recursive);
  // A bad number comes before every other check, as in the window.
  if (!StrToInt(arguments.lines)) {
    return UsageError("Eingabe nicht zulässig: --lines " + arguments.lines + " (eine ganze Zahl erwartet)");
  }
  const TSelections selections = SelectAll(arguments, port);
  if (selections.empty()) return kExitUsage;
  if (arguments.dryRun || !arguments.overwrite) {
    const int32_t lines = *StrToInt(arguments.lines);
    std::vector<TSplitPlan> plans;
    for (const auto& [relative, selection] : selections) {
      PlanSplit(*selection, NamePrefix(relative), lines > 0 ? static_cast<size_t>(lines) : 1, plans);
    }
    if (arguments.dryRun) return ShowSplitPlan(plans, arguments.deleteOriginals);
    std::vector<std::string> taken;
    for (const TSplitPlan& plan : plans) taken.insert(taken.end(), plan.taken.begin(), plan.taken.end());
    if (!taken.empty()) {
      std::cerr << "zaridev: Teile würden vorhandene Dateien überschreiben: " << NameList(taken)
                << "; nichts geschrieben (--overwrite erlaubt es)" << std::endl;
      return kExitFailed;
    }
  }
  if (port.ShowsProgress()) port.Follow(TickedSizes(selections), false);
  std::vector<std::string> failed;  // with --keep-going
  const int status = RunEngine(
      port,
      [&] {
        for (const auto& [relative, selection] : selections) {
          if (port.Failed() && !arguments.keepGoing) return;
          TSplitOptions splitOptions;
          splitOptions.keepLineEnds = arguments.keepLineEnds;
          if (arguments.keepGoing) {
            splitOptions.onFailed = [&, prefix = NamePrefix(relative)](const std::string& name,
                                                                       const std::string& error) {
              failed.push_back(prefix + name);
              port.ShowError(error);
            };
          }
          SplitFiles(*selection, arguments.lines, port, splitOptions);
        }
        if (arguments.recursive && !port.Failed())
          std::cout << "Aufteilung der Dateien durchgeführt." << std::endl;
      },
      [] { return "; jede Datei ist ganz geteilt oder unberührt."; });
  if (!failed.empty()) ShowFailed(failed, false);
  return status;
}

}  // namespace

int RunCommand(const TArguments& arguments) {
  try {
    switch (arguments.command) {
      case TCommand::kHelp:
        std::cout << HelpText(arguments.helpFor);
        return kExitOk;
      case TCommand::kVersion:
        std::cout << "zaridev " ZARIDEV_VERSION << std::endl;
        return kExitOk;
      case TCommand::kList:
        return List(arguments);
      case TCommand::kReplace:
        TTerminalPort::CatchInterrupt();
        return Replace(arguments);
      case TCommand::kUndo:
        TTerminalPort::CatchInterrupt();
        return Undo(arguments);
      case TCommand::kSplit:
        TTerminalPort::CatchInterrupt();
        return Split(arguments);
    }
  } catch (const TFileError& e) {
    std::cerr << "zaridev: " << TTerminalPort::AsShown(e.what(), true) << std::endl;
    return kExitFailed;
  } catch (const std::bad_alloc&) {
    std::cerr << "zaridev: Nicht genügend Arbeitsspeicher." << std::endl;
    return kExitFailed;
  }
  return kExitUsage;
}
