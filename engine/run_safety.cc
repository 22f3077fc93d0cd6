#include "run_safety.h"

#include <sys/stat.h>

#include "temporary_file.h"

unsigned PermissionBits(const std::string& path) {
  struct stat st {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return 0600;
  return st.st_mode & 0777;
}

unsigned PermissionBits(const TLines& lines, const std::string& path) {
  return lines.Stamp().Known() ? lines.Stamp().mode & 0777 : PermissionBits(path);
}

void TTemporarySweep::Folder(const std::string& directory) {
  if (done_.insert(directory).second) RemoveStaleTemporaries(directory);
}

std::string TSkippedFiles::AddTo(const std::string& message) const {
  if (names_.empty()) return message;
  constexpr size_t kShown = 10;
  std::string text = message + "\nNicht bearbeitet (keine Textdatei): ";
  for (size_t i = 0; i < names_.size() && i < kShown; ++i) text += (i > 0 ? ", " : "") + names_[i];
  if (names_.size() > kShown) text += " und " + std::to_string(names_.size() - kShown) + " weitere";
  return text;
}
