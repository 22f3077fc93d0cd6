#pragma once

#include <cstddef>
#include <string>

#include "file_selection.h"
#include "ui_port.h"

/// "Datei <position> / <count>", the text of the file-count label.
inline std::string FileCountText(int position, int count) {
  return "Datei " + std::to_string(position) + " / " + std::to_string(count);
}

/// A line count as a progress maximum; bars count in int.
inline int ProgressCount(size_t count) { return count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count); }

/// A run's walk through the ticked entries of the file list, with the
/// overall bar and the file-count label:
///
///     for (TTickedFiles files(selection, ui); files.Next();) { ... files.Path() ... }
class TTickedFiles {
 public:
  /// Resets the overall bar, lets events through, then sets the bar's
  /// maximum to the number of ticked entries.
  TTickedFiles(const TFileSelection& selection, TUiPort& ui);

  /// Goes on to the next ticked entry: steps the overall bar, shows
  /// "Datei <position> / <count>" and lets events through. An entry that is
  /// gone or no longer ticked afterwards (the list may be refilled or
  /// unticked meanwhile) is passed over, though it was counted. False after
  /// the last entry.
  bool Next();

  /// The entry's name, fixed from Next on for the whole file, so that the
  /// file read is the file written.
  const std::string& Name() const { return name_; }
  /// The entry's path in the selection's folder.
  std::string Path() const;
  /// The number of entries ticked when the walk began.
  int Count() const { return count_; }

 private:
  const TFileSelection& selection_;
  TUiPort& ui_;
  int count_ = 0;
  int index_ = -1;
  int position_ = 0;
  std::string name_;
};
