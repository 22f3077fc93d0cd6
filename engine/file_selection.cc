#include "file_selection.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <cwctype>
#include <numeric>

#include "disk.h"
#include "paths.h"
#include "unique_fd.h"

namespace {

// Decodes UTF-8; a byte that is not part of a valid sequence becomes a code
// of its own (0xDC00 + byte), so undecodable names still compare exactly.
std::wstring Decode(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    char32_t code = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    bool valid = extra >= 0;
    if (extra > 0) {
      valid = i + static_cast<size_t>(extra) < n;
      for (int k = 1; valid && k <= extra; ++k) {
        if ((p[i + k] & 0xC0) != 0x80)
          valid = false;
        else
          code = (code << 6) | (p[i + k] & 0x3F);
      }
      static const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
      if (valid && (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) {
        valid = false;
      }
    }
    if (!valid) {
      out.push_back(static_cast<wchar_t>(0xDC00 + c));
      ++i;
      continue;
    }
    out.push_back(static_cast<wchar_t>(code));
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::wstring Folded(std::string_view text) {
  std::wstring wide = Decode(text);
  for (wchar_t& c : wide) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return wide;
}

// Glob match with `*` and `?`; backtracks only to the last star, so it is
// linear in practice and never exponential.
bool Glob(const std::wstring& mask, const std::wstring& name) {
  size_t m = 0, n = 0;
  size_t starMask = std::wstring::npos, starName = 0;
  while (n < name.size()) {
    // The star first: a star in the name is no reason to take the mask's
    // star literally.
    if (m < mask.size() && mask[m] == L'*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == L'?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (starMask != std::wstring::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == L'*') ++m;
  return m == mask.size();
}

// A mask folded once, matched against many names.
class TMaskMatcher {
 public:
  explicit TMaskMatcher(std::string_view mask) : mask_(Folded(mask)) {
    const size_t n = mask_.size();
    if (n >= 2 && mask_.compare(n - 2, 2, L".*") == 0) {
      stem_ = mask_.substr(0, n - 2);
      dotStar_ = true;
    }
  }
  bool Matches(std::string_view name) const {
    if (mask_.empty()) return false;
    const std::wstring folded = Folded(name);
    return Glob(mask_, folded) || (dotStar_ && Glob(stem_, folded));
  }

 private:
  std::wstring mask_;
  std::wstring stem_;
  bool dotStar_ = false;
};

bool IsDirectory(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Lists the names in `dir` that match `mask` and are regular files after
// following links. False when the directory cannot be read.
// A folder that is not there lists nothing (a mask into a missing
// folder); one that cannot be opened or listed to its end is a failure
// (false), never a shorter list.
bool ListMatches(TDisk& disk, const std::string& dir, std::string_view mask,
                 std::vector<std::string>& names) {
  if (dir.find('\0') != std::string::npos) return false;
  const TUniqueFd folder(
      disk.Open(AT_FDCWD, dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return errno == ENOENT || errno == ENOTDIR;
  const TMaskMatcher matcher(mask);
  std::vector<std::string> found;
  bool looked = true;  // every name's kind could be told
  const bool whole = disk.ListFolder(folder.get(), [&](std::string_view name, unsigned char type) {
    if (name.empty() || name[0] == '.') return true;  // hidden
    if (!matcher.Matches(name)) return true;
    bool regular = type == DT_REG;
    if (!regular && (type == DT_LNK || type == DT_UNKNOWN)) {
      struct stat st {};
      if (disk.Look(folder.get(), std::string(name).c_str(), &st, 0) == 0) {
        regular = S_ISREG(st.st_mode);
      } else if (errno != ENOENT && errno != ELOOP && errno != EACCES && errno != ENOTDIR) {
        return looked = false;  // a broken or closed link is no file; a failing disk is no answer
      }
    }
    if (regular) found.emplace_back(name);
    return true;
  });
  if (!whole || !looked) return false;
  names.insert(names.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  return true;
}

}  // namespace

bool MatchesMask(std::string_view mask, std::string_view name) { return TMaskMatcher(mask).Matches(name); }

void SortNames(std::vector<std::string>& names) {
  std::vector<std::wstring> keys(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::wstring folded = Folded(names[i]);
    size_t length = std::wcsxfrm(nullptr, folded.c_str(), 0);
    keys[i].resize(length + 1);
    std::wcsxfrm(keys[i].data(), folded.c_str(), length + 1);
    keys[i].resize(length);
  }
  std::vector<size_t> order(names.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    int byKey = keys[a].compare(keys[b]);
    return byKey != 0 ? byKey < 0 : names[a] < names[b];
  });
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (size_t i : order) sorted.push_back(std::move(names[i]));
  names = std::move(sorted);
}

TFileSelection::TFileSelection(TUiPort& ui) : ui_(ui) {}

bool TFileSelection::ListDirectory(const std::string& directory, const std::string& mask,
                                   std::vector<std::string>& names) {
  if (directory.empty()) return false;
  if (!IsDirectory(directory)) {
    ui_.ShowError("Unbekanntes Verzeichnis: " + directory);
    return false;
  }
  names.clear();
  // The pattern is the directory and the mask joined as they are; a
  // separator inside the mask moves the search into that folder.
  const std::string pattern = directory + mask;
  const size_t slash = pattern.rfind(PathSeparator);
  const std::string searchDir = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  const std::string nameMask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (!nameMask.empty() && !ListMatches(DiskOr(ListedDisk), searchDir, nameMask, names)) {
    names.clear();
    ui_.ShowError("Verzeichnis " + (searchDir.empty() ? std::string(".") : searchDir) +
                  " konnte nicht ganz gelesen werden");
    return false;
  }
  return true;
}

void TFileSelection::Refresh() {
  const std::string directory = Directory();
  if (directory.empty()) return;
  std::vector<std::string> names;
  if (!ListDirectory(directory + PathSeparator, TrimControls(FilterText), names)) return;
  SortNames(names);
  names_ = std::move(names);
  checked_.assign(names_.size(), 0);
  selected_ = -1;
}

void TFileSelection::CheckAll() { std::fill(checked_.begin(), checked_.end(), 1); }

void TFileSelection::UncheckAll() { std::fill(checked_.begin(), checked_.end(), 0); }

std::string TFileSelection::Directory() const {
  return TrimDirectoryText ? TrimControls(DirectoryText) : DirectoryText;
}

std::string TFileSelection::FilePath(int i) const { return Directory() + PathSeparator + Name(i); }

bool TFileSelection::IsReady() const {
  return !Directory().empty() && !TrimControls(FilterText).empty() && !names_.empty();
}
