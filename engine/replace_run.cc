#include "replace_run.h"

#include "backup.h"
#include "paths.h"
#include "run_support.h"
#include "text_lines.h"

void ReplaceInFiles(TFileSelection& selection, const TPairList& pairs, TUiPort& ui) {
  TBusyScope busy(ui);
  if (!selection.IsReady() || pairs.Count() == 0) return;
  if (!ui.IsBackupOn() &&
      ui.AskYesNo("Mit dieser Einstellung werden keine \nSicherheits-Kopien erstellt!\nTrotzdem weiter?") ==
          TAnswer::No) {
    return;
  }
  ui.SetProgressRange(TProgressBar::pbAllFiles, 0);
  ui.ProcessEvents();

  int ticked = 0;
  for (int i = 0; i < selection.Count(); ++i) ticked += selection.Checked(i) ? 1 : 0;
  ui.SetProgressRange(TProgressBar::pbAllFiles, ticked);

  int position = 0;
  for (int i = 0; i < selection.Count(); ++i) {
    if (!selection.Checked(i)) continue;
    ui.StepProgress(TProgressBar::pbAllFiles);
    ui.SetLabel(TStatusLabel::lAllFiles, FileCountText(++position, ticked));
    ui.ProcessEvents();
    // The list may have been refilled or the entry unticked meanwhile. The
    // name and the path are fixed from here on, so the file read is the file
    // written back, and its copy is saved under its own name.
    if (i >= selection.Count()) break;
    if (!selection.Checked(i)) continue;
    const std::string name = selection.Name(i);
    const std::string path = selection.Directory() + PathSeparator + name;

    TLines lines = ReadLines(path);
    if (ui.IsBackupOn() && !SaveBackup(selection, name, lines)) {
      ui.ShowError("Unterverzeichnis \"QK_BACKUP\" konnte nicht erstellt werden!");
      return;
    }
    ui.SetLabel(TStatusLabel::lFile, "Datei: " + name);
    const int lineCount = ProgressCount(lines.size());
    ui.SetProgressRange(TProgressBar::pbFile, lineCount);
    ui.ProcessEvents();

    // No events are handled from here to the write, so the pairs cannot
    // change while the lines are worked on: applying each pair to all lines
    // at once gives what applying all pairs line by line gives.
    for (size_t line = 0; line < lines.size(); ++line) ui.StepProgress(TProgressBar::pbFile);
    for (int p = 0; p < pairs.Count(); ++p) lines.ReplaceAll(pairs.SearchText(p), pairs.ReplaceText(p));
    ui.SetProgressPosition(TProgressBar::pbFile, lineCount);
    WriteLines(path, lines);
  }
  ui.SetProgressPosition(TProgressBar::pbAllFiles, ticked);
  ui.ShowInfo("Suchen && Ersetzen erfolgreich durchgeführt.");
}
