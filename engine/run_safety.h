#pragma once

#include <new>
#include <set>
#include <string>
#include <vector>

#include "file_error.h"
#include "text_lines.h"

// What the runs over files (replace, undo, split) do so that no file is
// harmed: copies no wider open than their source, no temporary file left
// behind, files that are not text left alone, memory errors that name the file.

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
