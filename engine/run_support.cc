/*
 * Drives the overall progress of a run over ticked entries: StartOverallBar sizes the bar first,
 * then EnterTickedFile is called for each ticked index, and all calls share one `position`
 * counter.
 */
#include "run_support.h"

int StartOverallBar(const TFileSelection& selection, TUiPort& ui) {
  ui.SetProgressRange(TProgressBar::pbAllFiles, 0);
  ui.ProcessEvents();
  int ticked = 0;
  for (int i = 0; i < selection.Count(); ++i) ticked += selection.Checked(i) ? 1 : 0;
  ui.SetProgressRange(TProgressBar::pbAllFiles, ticked);
  return ticked;
}

bool EnterTickedFile(const TFileSelection& selection, TUiPort& ui, int index, int& position, int ticked,
                     std::string& name) {
  ui.StepProgress(TProgressBar::pbAllFiles);
  // Pre-incremented, so the first file shows "Datei 1 / n"; it advances even when false follows.
  ui.SetLabel(TStatusLabel::lAllFiles, FileCountText(++position, ticked));
  ui.ProcessEvents();
  // The list may have been refilled, or the entry unticked, meanwhile.
  if (index >= selection.Count() || !selection.Checked(index)) return false;
  name = selection.Name(index);
  return true;
}
