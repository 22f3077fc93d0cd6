#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui_port.h"

/// A TUiPort that writes every call as one line of text, so a whole call
/// sequence is one expectation. Runs of the same StepProgress call are
/// merged into one line with a count ("StepProgress pbFile x3").
class TRecordingUiPort : public TUiPort {
 public:
  /// Answers for AskYesNo, used in order; Yes once they run out.
  std::deque<TAnswer> Answers;
  bool BackupOn = false;
  bool DeleteOrigOn = false;
  /// Called inside ProcessEvents, after it was recorded: the test acts as
  /// the user would while the engine lets events through.
  std::function<void()> OnProcessEvents;

  void SetBusy(bool on) override { Record(on ? "SetBusy on" : "SetBusy off"); }
  TAnswer AskYesNo(const std::string& text) override {
    Record("AskYesNo " + text);
    if (Answers.empty()) return TAnswer::Yes;
    TAnswer answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  void ShowInfo(const std::string& text) override { Record("ShowInfo " + text); }
  void ShowError(const std::string& text) override { Record("ShowError " + text); }
  void SetLabel(TStatusLabel label, const std::string& text) override {
    Record(std::string("SetLabel ") + (label == TStatusLabel::lFile ? "lFile" : "lAllFiles") + " " + text);
  }
  void SetProgressRange(TProgressBar bar, int max) override {
    Record("SetProgressRange " + Name(bar) + " " + std::to_string(max));
  }
  void StepProgress(TProgressBar bar) override { Record("StepProgress " + Name(bar)); }
  void SetProgressPosition(TProgressBar bar, int position) override {
    Record("SetProgressPosition " + Name(bar) + " " + std::to_string(position));
  }
  void ProcessEvents() override {
    Record("ProcessEvents");
    if (OnProcessEvents) OnProcessEvents();
  }
  bool IsBackupOn() override { return BackupOn; }
  bool IsDeleteOrigOn() override { return DeleteOrigOn; }
  void SetUndoEnabled(bool on) override { Record(on ? "SetUndoEnabled on" : "SetUndoEnabled off"); }

  /// The recorded calls, one per line.
  std::string Log() const { return Lines(0, calls_.size()); }
  /// The first or last `count` lines of Log().
  std::string FirstLines(size_t count) const { return Lines(0, count); }
  std::string LastLines(size_t count) const {
    return Lines(calls_.size() < count ? 0 : calls_.size() - count, count);
  }
  void ClearLog() {
    calls_.clear();
    counts_.clear();
  }

 private:
  std::string Lines(size_t from, size_t count) const {
    std::string text;
    for (size_t i = from; i < calls_.size() && i < from + count; ++i) {
      text += calls_[i];
      if (counts_[i] > 1) text += " x" + std::to_string(counts_[i]);
      text += "\n";
    }
    return text;
  }
  static std::string Name(TProgressBar bar) { return bar == TProgressBar::pbFile ? "pbFile" : "pbAllFiles"; }
  void Record(std::string call) {
    if (call.rfind("StepProgress", 0) == 0 && !calls_.empty() && calls_.back() == call) {
      ++counts_.back();
      return;
    }
    calls_.push_back(std::move(call));
    counts_.push_back(1);
  }

  std::vector<std::string> calls_;
  std::vector<int> counts_;
};
