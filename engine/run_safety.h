#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "file_error.h"
#include "file_selection.h"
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

/// The names of the files a run left alone, for the closing message.
class TSkippedFiles {
 public:
  /// A file that is not text.
  void Add(const std::string& name) { notText_.push_back(name); }
  /// A Windows-1252 file in which a pair would bring in a character that
  /// the file cannot hold.
  void AddUnencodable(const std::string& name) { unencodable_.push_back(name); }
  /// A source that the splitter could not delete.
  void AddNotDeleted(const std::string& name) { notDeleted_.push_back(name); }
  /// A second name `name` of the file that the run handled as `first`.
  void AddSameFile(const std::string& first, const std::string& name);
  /// `message`, with one more line for each kind of file left alone:
  /// "Nicht bearbeitet (keine Textdatei): a, b", "Nicht bearbeitet (Zeichen
  /// nicht in Windows-1252): ...", and one "Nicht bearbeitet (gleiche Datei
  /// wie <first>): ..." for each first name (ten names a line at most, then
  /// " und N weitere"), and "Nicht gelöscht: ..." for sources that stayed.
  std::string AddTo(const std::string& message) const;

 private:
  std::vector<std::string> notText_;
  std::vector<std::string> unencodable_;
  std::vector<std::string> notDeleted_;
  std::vector<std::pair<std::string, std::vector<std::string>>> sameFile_;  // by first name, in order
};

/// "a, b, c": ten names at most, then " und N weitere".
std::string NameList(const std::vector<std::string>& names);

/// The files a run has handled, by identity (device and inode, links
/// followed), so that a file with several names is handled once. Each
/// ticked name's identity is taken when the run begins, before anything is
/// written: a file replaced by the run, or a name deleted by it, is still
/// known by its other names.
class TFileIdentities {
 public:
  TFileIdentities() = default;
  explicit TFileIdentities(const TFileSelection& selection, const std::string& prefix = std::string()) {
    Take(selection, prefix);
  }
  /// Takes the identities of the ticked names of one more selection (a run
  /// over several folders, each with its own), each name known with
  /// `prefix` before it.
  void Take(const TFileSelection& selection, const std::string& prefix);
  /// The name under which the run handled the file `name` (at `path`)
  /// already, or null; then the file is noted as handled under `name`. A
  /// file that cannot be looked at is not noted (reading it will fail).
  const std::string* HandledAs(const std::string& path, const std::string& name);

 private:
  using TIdentity = std::pair<uint64_t, uint64_t>;
  struct THash {
    size_t operator()(const TIdentity& id) const {
      return std::hash<uint64_t>()(id.first * 0x9E3779B97F4A7C15u ^ id.second);
    }
  };
  std::unordered_map<std::string, TIdentity> listed_;          // each ticked name's identity at the start
  std::unordered_map<TIdentity, std::string, THash> handled_;  // the first name each file was handled under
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
