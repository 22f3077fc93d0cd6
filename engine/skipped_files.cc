/*
 * Collects the names of files a run left alone, grouped by reason, and turns each non-empty group
 * into an extra line of the closing message, shortened by NameList.
 */
#include "skipped_files.h"

std::string NameList(const std::vector<std::string>& names) {
  constexpr size_t kShown = 10;
  std::string text;
  for (size_t i = 0; i < names.size() && i < kShown; ++i) text += (i > 0 ? ", " : "") + names[i];
  // With 12 names this gives the first ten, then " und 2 weitere".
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
    // An existing group gets the name; groups stay in the order their first names first appeared.
    if (known == first) return names.push_back(name);
  }
  sameFile_.push_back({first, {name}});
}

std::string TSkippedFiles::AddTo(const std::string& message) const {
  // Empty lists add no line, so with nothing skipped the message comes back unchanged.
  std::string text = message + NamesLine("Nicht bearbeitet (keine Textdatei)", notText_) +
                     NamesLine("Nicht bearbeitet (Zeichen nicht in Windows-1252)", unencodable_);
  for (const auto& [first, names] : sameFile_) {
    text += NamesLine("Nicht bearbeitet (gleiche Datei wie " + first + ")", names);
  }
  return text + NamesLine("Nicht gelöscht", notDeleted_);
}
