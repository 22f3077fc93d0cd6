/*
 * Helpers a run uses: permission bits for a replacement file, a sweep of stale temporaries once
 * per folder, name lists for the closing message, and file identities that let a file reached
 * under a second name be handled only once.
 */
#include "run_safety.h"

#include <sys/stat.h>

#include "file_read.h"
#include "temporary_file.h"

unsigned PermissionBits(const std::string& path) {
  struct stat st {};
  // A path with an embedded NUL cannot go to stat, and a file that cannot be stat'd falls back to
  // 0600; masking with 0777 drops setuid, setgid and sticky bits.
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return 0600;
  return st.st_mode & 0777;
}

unsigned PermissionBits(const TLines& lines, const std::string& path) {
  // The stamp taken when the lines were read is used first, so the file gets the mode of the
  // version read.
  return lines.Stamp().Known() ? lines.Stamp().mode & 0777 : PermissionBits(path);
}

void TTemporarySweep::Folder(const std::string& directory) {
  // insert reports false for a folder already in done_, so each folder is swept at most once per
  // object.
  if (done_.insert(directory).second) RemoveStaleTemporaries(directory);
}

std::string NameList(const std::vector<std::string>& names) {
  constexpr size_t kShown = 10;
  std::string text;
  for (size_t i = 0; i < names.size() && i < kShown; ++i) text += (i > 0 ? ", " : "") + names[i];
  // For 13 names, the first 10 are joined by commas, then " und 3 weitere" is added.
  if (names.size() > kShown) text += " und " + std::to_string(names.size() - kShown) + " weitere";
  return text;
}

namespace {

// "\n<title>: a, b" (as NameList), or nothing.
std::string NamesLine(const std::string& title, const std::vector<std::string>& names) {
  return names.empty() ? std::string() : "\n" + title + ": " + NameList(names);
}

}  // namespace

void TSkippedFiles::AddSameFile(const std::string& first, const std::string& name) {
  for (auto& [known, names] : sameFile_) {
    // Names that share the same first file go under one entry, kept in the order that first file
    // was met.
    if (known == first) return names.push_back(name);
  }
  sameFile_.push_back({first, {name}});
}

std::string TSkippedFiles::AddTo(const std::string& message) const {
  std::string text = message + NamesLine("Nicht bearbeitet (keine Textdatei)", notText_) +
                     NamesLine("Nicht bearbeitet (Zeichen nicht in Windows-1252)", unencodable_);
  for (const auto& [first, names] : sameFile_) {
    text += NamesLine("Nicht bearbeitet (gleiche Datei wie " + first + ")", names);
  }
  return text + NamesLine("Nicht gelöscht", notDeleted_);
}

void TFileIdentities::Take(const TFileSelection& selection, const std::string& prefix) {
  listed_.reserve(listed_.size() + static_cast<size_t>(selection.Count()));
  // The ticked entries only: a list of 100,000 names with a few ticked
  // costs a few looks.
  for (int i = 0; i < selection.Count(); ++i) {
    if (!selection.Checked(i)) continue;
    const TFileStamp stamp = StampOf(selection.FilePath(i));
    // A ticked file whose stamp is unknown is left out, so HandledAs stats its path itself.
    if (stamp.Known()) listed_.emplace(prefix + selection.Name(i), TIdentity{stamp.device, stamp.inode});
  }
}

const std::string* TFileIdentities::HandledAs(const std::string& path, const std::string& name) {
  TIdentity identity;
  if (const auto listed = listed_.find(name); listed != listed_.end()) {
    identity = listed->second;
  } else {
    const TFileStamp stamp = StampOf(path);  // a name listed anew meanwhile
    if (!stamp.Known()) return nullptr;
    identity = {stamp.device, stamp.inode};
  }
  const auto [at, added] = handled_.try_emplace(identity, name);
  // try_emplace keeps the first name for an identity, so a second name of the same file gets that
  // first name back.
  return added ? nullptr : &at->second;
}
