/*
 * Tests TPairList, an ordered list of search and replace pairs with one selected index (-1 for
 * none) and two flags for deleting one pair or all of them. Add refuses an empty search text but
 * keeps whitespace, empty replacements and duplicates exactly as entered. Deleting the selected
 * pair clears the selection and moves the later pairs up one index.
 */
#include "pair_list.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A search text of only spaces is accepted, and an identical pair can be added twice.
TEST(PairList, AddKeepsTextsAsEnteredAndRefusesAnEmptySearch) {
  TPairList pairs;
  EXPECT_FALSE(pairs.Add("", "ersatz"));
  EXPECT_EQ(pairs.Count(), 0);
  EXPECT_FALSE(pairs.DeleteAllEnabled());
  EXPECT_TRUE(pairs.Add("  ", ""));
  EXPECT_TRUE(pairs.Add("alt", "neu"));
  EXPECT_TRUE(pairs.Add("alt", "neu"));
  ASSERT_EQ(pairs.Count(), 3);
  EXPECT_EQ(pairs.SearchText(0), "  ");
  EXPECT_EQ(pairs.ReplaceText(0), "");
  EXPECT_EQ(pairs.SearchText(2), "alt");
  EXPECT_EQ(pairs.ReplaceText(2), "neu");
}

// Each step acts on the list, then the selection and both flags must be as
// written in its row.
TEST(PairList, FlagsFollowTheirStateTable) {
  // One action, followed by the count, the selected index and both flags that must hold after it.
  struct TStep {
    const char* what;
    std::function<void(TPairList&)> act;
    int count;
    int selected;
    bool deleteEnabled;
    bool deleteAllEnabled;
  };
  // DeleteAllEnabled is true exactly when pairs exist. DeleteEnabled turns on with a selection and
  // stays on after a delete clears that selection, as long as pairs remain. Select(-1), Clear or
  // deleting the last pair turn it off. Add keeps the selection.
  const std::vector<TStep> steps = {
      {"start", [](TPairList&) {}, 0, -1, false, false},
      {"delete with nothing", [](TPairList& p) { p.DeleteSelected(); }, 0, -1, false, false},
      {"add a", [](TPairList& p) { p.Add("a", "1"); }, 1, -1, false, true},
      {"add b", [](TPairList& p) { p.Add("b", "2"); }, 2, -1, false, true},
      {"add c", [](TPairList& p) { p.Add("c", "3"); }, 3, -1, false, true},
      {"select 1", [](TPairList& p) { p.Select(1); }, 3, 1, true, true},
      {"add keeps selection", [](TPairList& p) { p.Add("d", "4"); }, 4, 1, true, true},
      {"delete middle", [](TPairList& p) { p.DeleteSelected(); }, 3, -1, true, true},
      {"delete without selection", [](TPairList& p) { p.DeleteSelected(); }, 3, -1, true, true},
      {"select none", [](TPairList& p) { p.Select(-1); }, 3, -1, false, true},
      {"select 0", [](TPairList& p) { p.Select(0); }, 3, 0, true, true},
      {"delete first", [](TPairList& p) { p.DeleteSelected(); }, 2, -1, true, true},
      {"select 1", [](TPairList& p) { p.Select(1); }, 2, 1, true, true},
      {"delete", [](TPairList& p) { p.DeleteSelected(); }, 1, -1, true, true},
      {"select 0", [](TPairList& p) { p.Select(0); }, 1, 0, true, true},
      {"delete the last pair", [](TPairList& p) { p.DeleteSelected(); }, 0, -1, false, false},
      {"add", [](TPairList& p) { p.Add("x", ""); }, 1, -1, false, true},
      {"select 0", [](TPairList& p) { p.Select(0); }, 1, 0, true, true},
      {"clear", [](TPairList& p) { p.Clear(); }, 0, -1, false, false},
      {"refused add", [](TPairList& p) { p.Add("", "y"); }, 0, -1, false, false},
  };
  TPairList pairs;
  for (const TStep& step : steps) {
    step.act(pairs);
    // The trace names the step in any failure that follows within this iteration.
    SCOPED_TRACE(step.what);
    EXPECT_EQ(pairs.Count(), step.count);
    EXPECT_EQ(pairs.SelectedIndex(), step.selected);
    EXPECT_EQ(pairs.DeleteEnabled(), step.deleteEnabled);
    EXPECT_EQ(pairs.DeleteAllEnabled(), step.deleteAllEnabled);
  }
}

// After the middle pair is deleted, the third pair, with both of its texts, is found at index 1.
TEST(PairList, DeletingMovesLaterPairsUp) {
  TPairList pairs;
  pairs.Add("a", "1");
  pairs.Add("b", "2");
  pairs.Add("c", "3");
  pairs.Select(1);
  pairs.DeleteSelected();
  ASSERT_EQ(pairs.Count(), 2);
  EXPECT_EQ(pairs.SearchText(1), "c");
  EXPECT_EQ(pairs.ReplaceText(1), "3");
}

}  // namespace
