/*
 * Dispatches a parsed command to its handler, and carries out the list and undo commands here;
 * replace and split come from their own headers. RunCommand turns each command into an exit
 * status. For replace, undo and split it first calls TTerminalPort::CatchInterrupt. list and undo
 * both use the folder walk of RunFolders and FolderPath. undo runs its restores through RunEngine,
 * so an interruption or a failed folder ends with a status and a note of how far it came. A
 * TFileError or bad_alloc that escapes a command becomes one line on standard error and status 1.
 */
#include "commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <new>

#include "backup.h"
#include "command_support.h"
#include "help_text.h"
#include "licence_notice.h"
#include "paths.h"
#include "replace_command.h"
#include "split_command.h"

#ifndef ZARIDEV_VERSION
// Without a version from the build, the version line reads "zaridev 0".
#define ZARIDEV_VERSION "0"
#endif

namespace {

using TCommand = TArguments::TCommand;

// A name as `list` shows it on a line of its own: as it is, unless it holds
// a control character (a line break would look like two names); then each
// of those and each backslash is written as an escape.
std::string ListedName(const std::string& name) {
  // The bytes are compared as unsigned values, so bytes of 0x80 and above (UTF-8 letters) count as
  // plain. A name with no control byte is returned as it is, backslashes included. A backslash is
  // doubled only in an escaped name, so an escape there cannot be mixed up with a backslash in the
  // name.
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
  // SelectAll returns nothing only after it has already printed the usage error for a bad folder
  // or name, so the status is 2.
  if (selections.empty()) return kExitUsage;
  for (const auto& [relative, selection] : selections) {
    for (int i = 0; i < selection->Count(); ++i) {
      const std::string name = NamePrefix(relative) + selection->Name(i);
      // With -0 the name is written unescaped and ended by NUL, so a name holding a line break
      // still reaches xargs -0 as one name.
      if (arguments.null) {
        std::cout << name << '\0';
      } else {
        std::cout << ListedName(name) << '\n';
      }
    }
  }
  // A failure that the port recorded while the folders were listed gives status 1, even though
  // names were printed.
  return port.Failed() ? kExitFailed : kExitOk;
}

int Undo(const TArguments& arguments) {
  // The folder given is checked only in the folder form. With named files, each file's own folder
  // is tested below instead.
  if (const std::string why = NotAFolder(arguments.directory); arguments.paths.empty() && !why.empty()) {
    return UsageError(why);
  }
  TellLeftOutCopies(arguments);
  // The folders that have a backup folder (or a link in its place, which
  // the undo names and does not use).
  std::vector<std::string> folders;
  for (const std::string& relative : RunFolders(arguments)) {
    // For a named file in the current folder, FolderPath gives ".", so the test looks at
    // "./QK_BACKUP".
    const std::string dir = FolderPath(arguments, relative);
    struct stat st {};
    if (::lstat((dir + PathSeparator + std::string(BackupFolderName)).c_str(), &st) == 0)
      folders.push_back(relative);
  }
  // Finding nothing to undo gives status 1, not a usage error.
  if (folders.empty()) {
    if (!arguments.paths.empty()) {
      std::cerr << "zaridev: Nichts rückgängig zu machen: kein Verzeichnis der genannten Dateien hat ein "
                   "QK_BACKUP"
                << std::endl;
      return kExitFailed;
    }
    std::cerr << "zaridev: Nichts rückgängig zu machen: " << arguments.directory
              << " hat kein Verzeichnis QK_BACKUP" << (arguments.recursive ? ", auch darunter nicht" : "")
              << std::endl;
    return kExitFailed;
  }
  // One closing message for all folders.
  const bool severalFolders = arguments.recursive || !arguments.paths.empty();
  TTerminalPort port(false, false, severalFolders);
  size_t done = 0;
  const int status = RunEngine(
      port,
      [&] {
        for (const std::string& relative : folders) {
          // A new selection is made for each folder. Its DirectoryText is the path from
          // FolderPath, which may be a /proc/self/fd path for a folder too deep to name.
          // TrimDirectoryText stays false, so that path is used exactly as given.
          TFileSelection selection(port);
          selection.DirectoryText = FolderPath(arguments, relative);
          selection.TrimDirectoryText = false;
          std::vector<std::string> names;
          RestoreFromBackup(selection, names, port);
          // The loop stops at the first folder whose restore failed, and done counts only the
          // folders fully restored. If the third of five folders fails, the note reads " nach 2
          // von 5 Verzeichnissen". RunEngine then returns status 1 because the port failed.
          if (port.Failed()) return;
          ++done;
        }
        if (severalFolders) std::cout << "Dateien wurden wieder hergestellt." << std::endl;
      },
      [&] {
        return severalFolders ? " nach " + std::to_string(done) + " von " + std::to_string(folders.size()) +
                                    " Verzeichnissen; die übrigen Kopien liegen noch in ihrem QK_BACKUP."
                              : "; die übrigen Kopien liegen noch in QK_BACKUP.";
      });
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
        std::cout << "zaridev " ZARIDEV_VERSION "\n" << LicenceNotice() << std::flush;
        return kExitOk;
      case TCommand::kList:
        return List(arguments);
      case TCommand::kReplace:
        // Only the commands that change files install the Ctrl+C handler; help, version and list
        // run without it.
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
  // Reached only for a command value outside the enum.
  return kExitUsage;
}
