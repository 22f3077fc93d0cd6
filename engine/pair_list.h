#pragma once

#include <string>
#include <utility>
#include <vector>

/// The ordered search/replace pairs with one selection for both lists and
/// the enabled flags of the two delete buttons.
class TPairList {
 public:
  /// Appends the pair if Accepts(search); texts are kept as entered.
  bool Add(const std::string& search, const std::string& replace);
  /// Whether a pair with this search text may be added: it is not empty.
  static bool Accepts(const std::string& search) { return !search.empty(); }
  /// -1 clears the selection and disables delete; an index enables it.
  void Select(int i);
  /// Removes the selected pair. The delete flag stays as it was while pairs
  /// remain, though nothing is selected any more.
  void DeleteSelected();
  void Clear();

  int Count() const { return static_cast<int>(pairs_.size()); }
  int SelectedIndex() const { return selected_; }
  const std::string& SearchText(int i) const { return pairs_.at(static_cast<size_t>(i)).first; }
  const std::string& ReplaceText(int i) const { return pairs_.at(static_cast<size_t>(i)).second; }
  bool DeleteEnabled() const { return deleteEnabled_; }
  bool DeleteAllEnabled() const { return deleteAllEnabled_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  int selected_ = -1;
  bool deleteEnabled_ = false;
  bool deleteAllEnabled_ = false;
};
