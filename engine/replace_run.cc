#include "replace_run.h"

#include "backup.h"
#include "folder_flushes.h"
#include "run_safety.h"
#include "text_files.h"
#include "ticked_files.h"

void ReplaceInFiles(TFileSelection& selection, const TPairList& pairs, TUiPort& ui) {
  ReplaceInFiles(selection, pairs, ui, TReplaceOptions());
}

void ReplaceInFiles(TFileSelection& selection, const TPairList& pairs, TUiPort& ui,
                    const TReplaceOptions& options) {
  TBusyScope busy(ui);
  if (!selection.IsReady() || pairs.Count() == 0) return;
  if (!ui.IsBackupOn() &&
      ui.AskYesNo("Mit dieser Einstellung werden keine \nSicherheits-Kopien erstellt!\nTrotzdem weiter?") ==
          TAnswer::No) {
    return;
  }
  TTickedFiles files(selection, ui);
  TTemporarySweep sweep;
  TSkippedFiles skipped;
  TFolderFlushes flushes;  // one flush of each folder for the whole run
  while (files.Next()) {
    const std::string& name = files.Name();
    const std::string path = files.Path();

    TLines lines = ReadLines(path);
    // Rewriting a file that is not text (a picture, an archive) as lines
    // would corrupt it: it is neither copied nor written.
    if (lines.Kind() == TTextKind::kBinary) {
      skipped.Add(name);
      if (options.onFile) options.onFile({name, path, true, 0});
      continue;
    }
    if (ui.IsBackupOn() && !options.dryRun) {
      sweep.Folder(BackupFolderPath(selection));
      if (!SaveBackup(selection, name, lines)) {
        ui.ShowError("Unterverzeichnis \"QK_BACKUP\" konnte nicht erstellt werden!");
        return;
      }
    }
    ui.SetLabel(TStatusLabel::lFile, "Datei: " + name);
    const int lineCount = ProgressCount(lines.size());
    ui.SetProgressRange(TProgressBar::pbFile, lineCount);
    ui.ProcessEvents();

    // No events are handled from here to the write, so the pairs cannot
    // change while the lines are worked on: applying each pair to all lines
    // at once gives what applying all pairs line by line gives.
    for (size_t line = 0, count = lines.size(); line < count; ++line) ui.StepProgress(TProgressBar::pbFile);
    ForFile(path, [&] {
      for (int p = 0; p < pairs.Count(); ++p) lines.ReplaceAll(pairs.SearchText(p), pairs.ReplaceText(p));
    });
    ui.SetProgressPosition(TProgressBar::pbFile, lineCount);
    TFileOutcome outcome{name, path, false, 0};
    if (options.dryRun) {
      // Worked out as the write below would do it, without writing.
      ForFile(path, [&] {
        outcome.replacements =
            options.onChange ? lines.ForEachChange(options.onChange) : lines.Replacements();
      });
    } else {
      sweep.Folder(selection.Directory());
      RewriteLines(path, lines, &flushes);
      outcome.replacements = lines.Replacements();
    }
    if (options.onFile) options.onFile(outcome);
  }
  flushes.Flush();
  ui.SetProgressPosition(TProgressBar::pbAllFiles, files.Count());
  if (!options.dryRun) ui.ShowInfo(skipped.AddTo("Suchen && Ersetzen erfolgreich durchgeführt."));
}
