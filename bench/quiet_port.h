#pragma once

#include <string>

#include "ui_port.h"

/// A port that shows nothing and answers every question with Yes: the
/// engine's own cost, measured without a window.
class TQuietPort : public TUiPort {
 public:
  void SetBusy(bool) override {}
  TAnswer AskYesNo(const std::string&) override { return TAnswer::Yes; }
  void ShowInfo(const std::string&) override {}
  void ShowError(const std::string&) override {}
  void SetLabel(TStatusLabel, const std::string&) override {}
  void SetProgressRange(TProgressBar, int) override {}
  void StepProgress(TProgressBar) override {}
  void SetProgressPosition(TProgressBar, int) override {}
  void ProcessEvents() override {}
  bool IsBackupOn() override { return false; }
  bool IsDeleteOrigOn() override { return false; }
  void SetUndoEnabled(bool) override {}
};
