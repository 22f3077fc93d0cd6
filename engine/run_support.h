#pragma once

#include <string>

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
