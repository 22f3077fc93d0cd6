/*
 * Walks the ticked entries of a file selection in list order, stepping the overall bar and
 * file-count label for each; Path uses the name Next last fixed.
 */
#include "ticked_files.h"

#include "paths.h"

TTickedFiles::TTickedFiles(const TFileSelection& selection, TUiPort& ui) : selection_(selection), ui_(ui) {
  ui_.SetProgressRange(TProgressBar::pbAllFiles, 0);
  ui_.ProcessEvents();
  for (int i = 0; i < selection_.Count(); ++i) count_ += selection_.Checked(i) ? 1 : 0;
  ui_.SetProgressRange(TProgressBar::pbAllFiles, count_);
}

bool TTickedFiles::Next() {
  while (++index_ < selection_.Count()) {
    if (!selection_.Checked(index_)) continue;
    ui_.StepProgress(TProgressBar::pbAllFiles);
    ui_.SetLabel(TStatusLabel::lAllFiles, FileCountText(++position_, count_));
    ui_.ProcessEvents();
    // Events just handled may have refilled or unticked the list, so the entry is checked again.
    if (index_ >= selection_.Count() || !selection_.Checked(index_)) continue;
    name_ = selection_.Name(index_);
    return true;
  }
  return false;
}

std::string TTickedFiles::Path() const { return selection_.Directory() + PathSeparator + name_; }
