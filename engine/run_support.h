#pragma once

#include <string>

#include "file_selection.h"
#include "ui_port.h"

/// The busy pointer for the life of one engine operation: on when created,
/// back to the default on every way out, exceptions included.
class TBusyScope {
 public:
  explicit TBusyScope(TUiPort& ui) : ui_(ui) { ui_.SetBusy(true); }
  ~TBusyScope() { ui_.SetBusy(false); }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  TUiPort& ui_;
};

/// "Datei <position> / <count>", the text of the file-count label.
inline std::string FileCountText(int position, int count) {
  return "Datei " + std::to_string(position) + " / " + std::to_string(count);
}

/// A line count as a progress maximum; bars count in int.
inline int ProgressCount(size_t count) { return count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count); }

/// The overall bar of a run over the ticked files: reset, events let
/// through, then set to the number of ticked entries, which it returns.
int StartOverallBar(const TFileSelection& selection, TUiPort& ui);

/// For the ticked entry `index` that the loop has reached: steps the overall
/// bar, shows "Datei <position> / <ticked>" and lets events through. False
/// when the entry is gone or no longer ticked afterwards; otherwise `name`
/// holds the entry's name, fixed for the whole file from here on, so that
/// the file read is the file written.
bool EnterTickedFile(const TFileSelection& selection, TUiPort& ui, int index, int& position, int ticked,
                     std::string& name);
