#include "replace_command.h"

#include <chrono>
#include <cstdio>
#include <sstream>

#include "command_support.h"
#include "pair_list.h"
#include "replace_run.h"
#include "run_totals.h"
#include "skipped_files.h"
#include "text_encoding.h"

namespace {

std::string Replacements(size_t n) { return std::to_string(n) + (n == 1 ? " Ersetzung" : " Ersetzungen"); }
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  std::string shown = text;
  for (char& c : shown) c = c == '.' ? ',' : c;
  return shown;
}

// What a replace run did with the files, for its closing line: the counts,
// and the names of the files left alone or failing.
struct TReplaceTotals {
  TRunTally tally;
  std::vector<std::string> notText;
  std::vector<std::string> sameFile;
  std::vector<std::pair<std::string, std::vector<std::string>>> sameAs;  // each first name, and the others
  std::vector<std::string> unencodable;
  std::vector<std::string> failed;  // with --keep-going, or in a dry run: would fail
  bool keepLineEnds = false;        // which line-end rule ran

  size_t Files() const { return tally.files; }
  void Add(const TFileOutcome& file) {
    tally.Add(file);
    if (!file.error.empty()) return failed.push_back(file.name);
    if (file.notText) return notText.push_back(file.name);
    if (!file.sameAs.empty()) {
      sameFile.push_back(file.name);
      for (auto& [first, names] : sameAs) {
        if (first == file.sameAs) return names.push_back(file.name);
      }
      sameAs.push_back({file.sameAs, {file.name}});
      return;
    }
    if (file.unencodable) unencodable.push_back(file.name);
  }
  // "2 Dateien neu geschrieben, 1 unverändert, 3 Ersetzungen, 0 Dateien nicht
  // bearbeitet (keine Textdatei)", and the other files left alone, if any.
  std::string Text(bool dryRun) const {
    const size_t written = tally.written;
    std::string text = dryRun ? "Probelauf, nichts geschrieben: " + ::Files(written) +
                                    (written == 1 ? " würde" : " würden") + " neu geschrieben, "
                              : ::Files(written) + " neu geschrieben, ";
    // The closing message names the files left alone on lines of their own.
    text += std::to_string(tally.unchanged) + " unverändert, " + Replacements(tally.replacements) + ", " +
            ::Files(notText.size()) + " nicht bearbeitet (keine Textdatei)";
    if (!sameFile.empty()) text += ", " + ::Files(sameFile.size()) + " nicht bearbeitet (gleiche Datei)";
    if (!unencodable.empty()) {
      text += ", " + ::Files(unencodable.size()) + " nicht bearbeitet (Zeichen nicht in Windows-1252)";
    }
    if (dryRun && tally.lineEndsOnly > 0) {
      text += ", " + ::Files(tally.lineEndsOnly) + " nur wegen der Zeilenenden (sie werden CR LF)";
    }
    text += keepLineEnds ? ", Zeilenenden wie gelesen" : ", Zeilenenden CR LF";
    return text;
  }
  // The files left alone, a line for each reason: "Nicht bearbeitet (keine
  // Textdatei): a.bin, b.png".
  std::string LeftAlone() const {
    std::string text;
    auto line = [&text](const std::string& why, const std::vector<std::string>& names) {
      if (!names.empty()) text += "Nicht bearbeitet (" + why + "): " + NameList(names) + '\n';
    };
    line("keine Textdatei", notText);
    line("Zeichen nicht in Windows-1252", unencodable);
    for (const auto& [first, names] : sameAs) line("gleiche Datei wie " + first, names);
    return text;
  }
};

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

// The dry run's --diff: a unified diff without context, each changed line
// as it is (with its own line end) and as it will be written (with CR LF,
// or its own end).
// A line of the diff as a terminal shows it: a CR that is not part of a CR LF
// is written "^M", so that it does not send the cursor back over the line.
std::string Visible(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
      shown += "^M";
    } else {
      shown += text[i];
    }
  }
  return shown;
}

// A line of the diff with its line end: CR LF and LF as they are, a lone CR
// as "^M" and a line break.
void DiffLine(std::ostringstream& diff, char sign, std::string_view text, std::string_view end) {
  diff << sign << Visible(text);
  if (end == "\r") {
    diff << "^M\n";
  } else {
    diff << end;
  }
  if (end.empty()) diff << "\n\\ Kein Zeilenende am Dateiende\n";
}

TLines::TChangeObserver DiffWriter(std::ostringstream& diff, bool keepLineEnds) {
  return [&diff, keepLineEnds](size_t number, std::string_view before, std::string_view end,
                               std::string_view after) {
    diff << "@@ -" << number << " +" << number << " @@\n";
    DiffLine(diff, '-', before, end);
    DiffLine(diff, '+', after, keepLineEnds ? end : "\r\n");
  };
}

// The pairs of the command line: plain, or compiled as patterns into
// `patterns`. False, with the usage error shown, for a bad pattern.
bool TakePairs(const TArguments& arguments, TPairList& pairs,
               std::shared_ptr<const TPatternPairs>& patterns) {
  for (const auto& [search, replace] : arguments.pairs) pairs.Add(search, replace);
  if (TPairList plain; TPatternPairs::AsPlainPairs(pairs, arguments.patterns, plain)) {
    pairs = plain;
    return true;
  }
  std::string error;
  patterns = TPatternPairs::Compile(pairs, arguments.patterns, error);
  if (!patterns) UsageError(error);
  return patterns != nullptr;
}

}  // namespace

int Replace(const TArguments& arguments) {
  const auto start = std::chrono::steady_clock::now();
  // Patterns are compiled before anything is looked at: a bad one stops here.
  TPairList pairs;
  std::shared_ptr<const TPatternPairs> patterns;
  if (!TakePairs(arguments, pairs, patterns)) return kExitUsage;
  TTerminalPort port(*arguments.backup, false, arguments.dryRun);
  const TSelections selections = SelectAll(arguments, port);
  if (selections.empty()) return kExitUsage;
  if (port.ShowsProgress()) port.Follow(TickedSizes(selections), *arguments.backup && !arguments.dryRun);

  TReplaceTotals totals;
  std::ostringstream diff;  // the changed lines of the file in hand
  TReplaceOptions options;
  options.dryRun = arguments.dryRun;
  options.charset = arguments.charset;
  options.keepGoing = arguments.keepGoing;
  options.keepLineEnds = arguments.keepLineEnds;
  options.patterns = patterns;
  totals.keepLineEnds = arguments.keepLineEnds;
  if (arguments.diff) options.onChange = DiffWriter(diff, arguments.keepLineEnds);
  options.onFile = [&](const TFileOutcome& file) {
    totals.Add(file);
    if (arguments.dryRun && !file.LeftAlone() &&
        (file.written || file.replacements > 0 || arguments.verbose)) {
      // A dry run lists the files that would change (-v: every file).
      port.EndProgress();
      ShowDryRunFile(file, arguments, diff.str());
    }
    diff.str("");
    if (!file.error.empty()) port.ShowError(file.notWritable ? NotWritableText(file.path) : file.error);
  };
  // The end of the run: said once (not in a dry run, not after a failure),
  // with the files left alone in every folder.
  bool ended = false;
  options.onEnd = [&] { ended = true; };

  // A file is handled once whatever folders its names are in.
  TFileIdentities handled;
  for (const auto& [relative, selection] : selections) handled.Take(*selection, NamePrefix(relative));
  options.handled = &handled;
  const int status = RunEngine(
      port,
      [&] {
        for (const auto& [relative, selection] : selections) {
          options.namePrefix = NamePrefix(relative);
          ReplaceInFiles(*selection, pairs, port, options);
          if (port.Failed() && !arguments.keepGoing && !arguments.dryRun) break;
        }
        if (!arguments.dryRun && totals.failed.empty() && !port.Failed() && ended &&
            !TTerminalPort::Interrupted()) {
          std::cout << "Suchen & Ersetzen erfolgreich durchgeführt.\n";
        }
        std::cout << TTerminalPort::AsShown(totals.LeftAlone(), false) << std::flush;
      },
      [&] {
        const std::string after = " nach " + Files(totals.Files()) + " von " + Files(TickedCount(selections));
        if (arguments.dryRun) {
          return " (Probelauf, nichts geschrieben: der Lauf hielte hier an," + after + ")";
        }
        return after + "; jede Datei ist ganz bearbeitet oder unverändert.";
      });
  const bool someFailed = status == kExitFailed && !totals.failed.empty();
  if (status != kExitOk && !someFailed) return status;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << totals.Text(arguments.dryRun) << ", " << Seconds(seconds) << std::endl;
  if (!someFailed) return kExitOk;
  ShowFailed(totals.failed, arguments.dryRun);
  return kExitFailed;
}
