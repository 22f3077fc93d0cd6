#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui_port.h"

class TDisk;

/// The model behind the file area: the directory and filter texts, the
/// sorted names of the plain files listed by the last successful Refresh,
/// a tick per name, and the selected entry.
class TFileSelection {
 public:
  explicit TFileSelection(TUiPort& ui);

  std::string DirectoryText = "Bitte wählen Sie ein Verzeichnis aus...";
  std::string FilterText = "*.*";
  /// Whether DirectoryText is trimmed as typed text is (the window); a
  /// folder named on a command line is used as given.
  bool TrimDirectoryText = true;
  /// The disk listed, where not the real one (for tests).
  TDisk* ListedDisk = nullptr;

  /// Fills `names` with the regular files (links to them included) in
  /// `directory` + `mask` that are not hidden, in the order the directory
  /// yields them. `directory` is expected to end with the separator. False,
  /// with `names` untouched, for an empty directory text, or after the error
  /// "Unbekanntes Verzeichnis: <directory>" when no such directory exists;
  /// false, with `names` empty, after the error "Verzeichnis <folder>
  /// konnte nicht ganz gelesen werden" when the listing failed before its
  /// end.
  bool ListDirectory(const std::string& directory, const std::string& mask, std::vector<std::string>& names);

  /// Lists Directory() with the trimmed filter into the sorted names; every
  /// entry unticked, none selected. Does nothing for a blank directory text;
  /// a failed listing leaves names, ticks and selection as they were.
  void Refresh();
  void CheckAll();
  void UncheckAll();

  void Select(int i) { selected_ = i; }
  int SelectedIndex() const { return selected_; }

  int Count() const { return static_cast<int>(names_.size()); }
  const std::string& Name(int i) const { return names_.at(static_cast<size_t>(i)); }
  bool Checked(int i) const { return checked_.at(static_cast<size_t>(i)) != 0; }
  void SetChecked(int i, bool flag) { checked_.at(static_cast<size_t>(i)) = flag ? 1 : 0; }

  /// DirectoryText without leading and trailing blanks and control
  /// characters (as it stands where TrimDirectoryText is off).
  std::string Directory() const;
  /// Directory() + separator + Name(i).
  std::string FilePath(int i) const;
  /// A directory, a filter and at least one listed name.
  bool IsReady() const;

 private:
  TUiPort& ui_;
  std::vector<std::string> names_;
  std::vector<char> checked_;
  int selected_ = -1;
};

/// `*` any run of characters, `?` one character, without regard to case.
/// A mask ending in ".*" also matches names without a dot ("*.*" matches
/// every name); a blank mask matches nothing.
bool MatchesMask(std::string_view mask, std::string_view name);

/// Sorts names ascending, case-insensitively by the locale's collation;
/// names that differ only in case keep a fixed (bytewise) order.
void SortNames(std::vector<std::string>& names);
