#pragma once

#include <new>
#include <set>
#include <string>
#include <vector>

#include "file_selection.h"
#include "text_lines.h"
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

/// The permission bits of the file at `path`, for the copies and pieces
/// made of it: never wider than its own. 0600 when it cannot be looked at.
unsigned PermissionBits(const std::string& path);
/// The same for the file that `lines` were read from, as it was then,
/// without looking again.
unsigned PermissionBits(const TLines& lines, const std::string& path);

/// Clears each folder that a run writes into of the temporary files that
/// a crashed write left there, once per folder and run.
class TTemporarySweep {
 public:
  void Folder(const std::string& directory);

 private:
  std::set<std::string> done_;
};

/// The names of the files a run left alone because they are not text, for
/// the closing message.
class TSkippedFiles {
 public:
  void Add(const std::string& name) { names_.push_back(name); }
  /// `message`, with one more line naming the files left alone, if any:
  /// "Nicht bearbeitet (keine Textdatei): a, b" (ten names at most, then
  /// " und N weitere").
  std::string AddTo(const std::string& message) const;

 private:
  std::vector<std::string> names_;
};

/// Runs `work` for the file at `path`: running out of memory there becomes
/// the error "Nicht genügend Arbeitsspeicher für Datei <path>".
template <typename Work>
void ForFile(const std::string& path, Work work) {
  try {
    work();
  } catch (const std::bad_alloc&) {
    throw TFileError(OutOfMemoryText(path));
  }
}
