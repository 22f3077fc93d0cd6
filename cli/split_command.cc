/*
 * Runs the split command over the selected files of every folder. In a dry run, or without
 * --overwrite, PlanSplit first reads each ticked file to work out its pieces and which piece names
 * already exist. ShowSplitPlan then prints that plan, or the run refuses to write anything when a
 * piece would overwrite a file. Otherwise RunEngine calls SplitFiles folder by folder, and
 * failures collected under --keep-going are listed after it.
 */
#include "split_command.h"

#include <sys/stat.h>

#include "command_support.h"
#include "paths.h"
#include "skipped_files.h"
#include "splitter.h"
#include "text_files.h"

namespace {

// The pieces a split would write of one file, and those of their names
// that are taken already.
struct TSplitPlan {
  // The file's name with the folder prefix.
  std::string name;
  std::vector<std::string> pieces;
  // The subset of `pieces` whose names already exist in the folder.
  std::vector<std::string> taken;
  bool split = true;  // false: not text, left alone
  std::string error;  // the file could not be read: the split fails there
};

// Works out each ticked file's pieces by reading its lines as the splitter
// will (a file that is not text is not split; an empty one gets none).
void PlanSplit(const TFileSelection& selection, const std::string& prefix, size_t perPiece,
               std::vector<TSplitPlan>& plans) {
  for (int i = 0; i < selection.Count(); ++i) {
    if (!selection.Checked(i)) continue;
    TSplitPlan plan;
    plan.name = selection.Name(i);
    TLines lines;
    try {
      // A read failure is recorded in the plan instead of stopping planning, so the dry run can
      // show where the split would fail.
      lines = ReadLines(selection.FilePath(i));
    } catch (const TFileError& e) {
      plan.error = e.what();
      plan.name = prefix + plan.name;
      plans.push_back(std::move(plan));
      continue;
    }
    plan.split = lines.Kind() != TTextKind::kBinary;
    // Rounds up. Example: 25 lines at 10 per piece give 3 pieces, "1_name" to "3_name". An empty
    // file gets 0.
    const size_t count = plan.split ? (lines.size() + perPiece - 1) / perPiece : 0;
    for (size_t k = 1; k <= count; ++k) {
      const std::string piece = std::to_string(k) + "_" + plan.name;
      plan.pieces.push_back(prefix + piece);
      struct stat st {};
      // lstat counts any existing entry, including a symbolic link, as taken.
      if (::lstat((selection.Directory() + PathSeparator + piece).c_str(), &st) == 0) {
        plan.taken.push_back(plan.pieces.back());
      }
    }
    // The prefix is added only now, because the names checked on disk use the bare file name.
    plan.name = prefix + plan.name;
    plans.push_back(std::move(plan));
  }
}

// What split --dry-run prints: each file's pieces, what they would
// overwrite and whether the file would be deleted.
int ShowSplitPlan(const std::vector<TSplitPlan>& plans, const TArguments& arguments) {
  size_t pieces = 0, taken = 0, files = 0;
  std::vector<std::string> failing;
  for (const TSplitPlan& plan : plans) {
    if (!plan.error.empty()) {
      std::cout << plan.name << ": würde scheitern: " << TTerminalPort::AsShown(plan.error, true) << '\n';
      failing.push_back(plan.name);
      // Without --keep-going, listing stops at the first failing file, as the run itself would.
      if (!arguments.keepGoing) break;  // the run stops there
      continue;
    }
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
    if (arguments.deleteOriginals) std::cout << ", " << plan.name << " wird gelöscht";
    std::cout << '\n';
  }
  std::cout << "Probelauf, nichts geschrieben: " << Files(files) << " in " << pieces
            << (pieces == 1 ? " Teil" : " Teile") << ", davon " << taken << " über vorhandene Dateien"
            << std::endl;
  // Pieces that would overwrite files make the whole run fail before failing files are listed.
  if (taken > 0 && !arguments.overwrite) {
    std::vector<std::string> names;
    for (const TSplitPlan& plan : plans) names.insert(names.end(), plan.taken.begin(), plan.taken.end());
    std::cerr << "zaridev: Probelauf: Teile würden vorhandene Dateien überschreiben: " << NameList(names)
              << "; der Lauf schriebe nichts (--overwrite erlaubt es)" << std::endl;
    return kExitFailed;
  }
  if (failing.empty()) return kExitOk;
  ShowFailed(failing, true);
  return kExitFailed;
}

}  // namespace

int Split(const TArguments& arguments) {
  const bool severalFolders = arguments.recursive || !arguments.paths.empty();
  TTerminalPort port(false, arguments.deleteOriginals, severalFolders);
  // A bad number comes before every other check, as in the window.
  if (!StrToInt(arguments.lines)) {
    return UsageError("Eingabe nicht zulässig: --lines " + arguments.lines + " (eine ganze Zahl erwartet)");
  }
  const TSelections selections = SelectAll(arguments, port);
  if (selections.empty()) return kExitUsage;
  // Planning also runs without --overwrite, so that a taken piece name is refused before anything
  // is written.
  if (arguments.dryRun || !arguments.overwrite) {
    const int32_t lines = *StrToInt(arguments.lines);
    std::vector<TSplitPlan> plans;
    for (const auto& [relative, selection] : selections) {
      // The plan counts a --lines value of zero or below as one line a piece.
      PlanSplit(*selection, NamePrefix(relative), lines > 0 ? static_cast<size_t>(lines) : 1, plans);
    }
    if (arguments.dryRun) return ShowSplitPlan(plans, arguments);
    std::vector<std::string> taken;
    for (const TSplitPlan& plan : plans) taken.insert(taken.end(), plan.taken.begin(), plan.taken.end());
    if (!taken.empty()) {
      std::cerr << "zaridev: Teile würden vorhandene Dateien überschreiben: " << NameList(taken)
                << "; nichts geschrieben (--overwrite erlaubt es)" << std::endl;
      return kExitFailed;
    }
  }
  // False: a split writes no backup copies, so each file's bytes count once.
  if (port.ShowsProgress()) port.Follow(TickedSizes(selections), false);
  std::vector<std::string> failed;  // with --keep-going
  const int status = RunEngine(
      port,
      [&] {
        for (const auto& [relative, selection] : selections) {
          // Without --keep-going, a failure stops the run before the next folder.
          if (port.Failed() && !arguments.keepGoing) return;
          TSplitOptions splitOptions;
          splitOptions.keepLineEnds = arguments.keepLineEnds;
          splitOptions.keepExisting = !arguments.overwrite;  // a file appearing meanwhile is kept too
          splitOptions.onNotDeleted = [&](const std::string&, const std::string& error) {
            port.ShowError(error);
          };
          // A failure callback is set only with --keep-going. The failing names then get their
          // folder prefix and are listed after the run.
          if (arguments.keepGoing) {
            splitOptions.onFailed = [&, prefix = NamePrefix(relative)](const std::string& name,
                                                                       const std::string& error) {
              failed.push_back(prefix + name);
              port.ShowError(error);
            };
          }
          SplitFiles(*selection, arguments.lines, port, splitOptions);
        }
        // The closing success line is printed only when several folders are split and nothing
        // failed.
        if (severalFolders && !port.Failed())
          std::cout << "Aufteilung der Dateien durchgeführt." << std::endl;
      },
      [] { return "; jede Datei ist ganz geteilt oder unberührt."; });
  if (!failed.empty()) ShowFailed(failed, false);
  return status;
}
