#pragma once

// What the commands of zaridev share: usage errors, running the engine's
// part of a command, the folders and selections a command works on, and
// the words of their messages.

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arguments.h"
#include "exit_status.h"
#include "file_error.h"
#include "file_selection.h"
#include "terminal_port.h"

/// Writes "zaridev: <text>" to standard error; kExitUsage.
int UsageError(const std::string& text);

/// How zaridev says that the file at `path` stands but may not be written
/// (the window says it cannot be made).
std::string NotWritableText(const std::string& path);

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
    port.EndProgress();
    const std::string text = e.Kind() == TFileErrorKind::kNotWritable ? NotWritableText(e.Path()) : e.what();
    // Ctrl+C dropped the content being written: the file stayed as it was.
    if (TTerminalPort::Interrupted()) {
      std::cerr << "zaridev: abgebrochen" << howFar() << std::endl;
      return kExitInterrupted;
    }
    // A failing file stops the run: its error, then how far it came.
    std::cerr << "zaridev: " << TTerminalPort::AsShown(text, true) << '\n'
              << "zaridev: angehalten" << howFar() << std::endl;
    return kExitFailed;
  }
  port.EndProgress();
  return port.Failed() ? kExitFailed : kExitOk;
}

/// Why `path` cannot be the folder of a command, or empty where it can.
std::string NotAFolder(const std::string& path);

/// The folders a command works on, as paths below the one given ("" for
/// it): that one, and with -R every folder below it that is neither hidden
/// nor a backup folder nor reached through a link, each before the folders
/// in it, in sorted order.
/// With named files (FILE... or --files-from): the folder of each, as
/// given ("" for the current one), in the order of the names.
std::vector<std::string> RunFolders(const TArguments& arguments);

/// The path of the run's folder `relative` (an item of RunFolders).
std::string FolderPath(const TArguments& arguments, const std::string& relative);

/// How names of the folder `relative` are shown: relative to the one given.
std::string NamePrefix(const std::string& relative);

/// Lists the directory (or the folder `relative` below it) with the filter
/// and ticks every file, or those named; false (after the usage error) for
/// an unknown directory or name.
bool Select(const TArguments& arguments, TFileSelection& selection, const std::string& relative = {});

/// The selections of a command's folders, each listed and ticked; empty
/// (after the usage error) where one cannot be made.
using TSelections = std::vector<std::pair<std::string, std::unique_ptr<TFileSelection>>>;
TSelections SelectAll(const TArguments& arguments, TUiPort& port);

/// Names the backup copies left out of the named files, on standard error.
void TellLeftOutCopies(const TArguments& arguments);

/// The ticked files of all selections in the run's order, with their
/// sizes, for the progress line.
std::vector<std::pair<std::string, uint64_t>> TickedSizes(const TSelections& selections);

/// The number of ticked files of all selections.
size_t TickedCount(const TSelections& selections);

/// "1 Datei", "2 Dateien".
std::string Files(size_t n);

/// The last line of a run that went on after files failed (or, in a dry
/// run, would fail): how many, and which.
void ShowFailed(const std::vector<std::string>& failed, bool dryRun);
