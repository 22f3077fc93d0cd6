/*
 * Keeps the pairs and one selection, and updates the two delete-button flags with each change: Add
 * enables delete-all, Select sets or clears delete, and removing the last pair clears both.
 */
#include "pair_list.h"

bool TPairList::Add(const std::string& search, const std::string& replace) {
  if (!Accepts(search)) return false;
  pairs_.emplace_back(search, replace);
  deleteAllEnabled_ = true;
  return true;
}

void TPairList::Select(int i) {
  if (i < 0 || i >= Count()) {
    selected_ = -1;
    deleteEnabled_ = false;
    return;
  }
  selected_ = i;
  deleteEnabled_ = true;
}

void TPairList::DeleteSelected() {
  if (selected_ < 0) return;
  // Erasing shifts later pairs down, so the selection is cleared rather than left on the next
  // pair.
  pairs_.erase(pairs_.begin() + selected_);
  selected_ = -1;
  if (pairs_.empty()) {
    deleteEnabled_ = false;
    deleteAllEnabled_ = false;
  }
}

void TPairList::Clear() {
  pairs_.clear();
  selected_ = -1;
  deleteEnabled_ = false;
  deleteAllEnabled_ = false;
}
