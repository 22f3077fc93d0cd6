#include "file_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "line_rule.h"
#include "temp_dir.h"

namespace {

TEST(FileBatch, RangesInOrderAndOutOfOrder) {
  const TLines lines = TLines::FromText(LargeText(3000));
  const TLines indexed = TLines::FromText(LargeText(3000));
  ASSERT_EQ(indexed[0], "");  // builds its index
  auto range = [](const TLines& l, size_t first, size_t count) {
    TLines piece;
    for (size_t i = first; i < first + count; ++i) piece.push_back(l[i]);
    return piece.Text();
  };
  TTempDir dir;
  for (auto [first, count] : {std::pair<size_t, size_t>{0, 1000},
                              {1000, 1000},
                              {2000, 1001},
                              {5, 17},
                              {0, 3001},
                              {2999, 2},
                              {1000, 1}}) {
    SCOPED_TRACE(std::to_string(first) + "+" + std::to_string(count));
    TFileBatch batch(dir.Path(), 0644);
    batch.Write(dir / "teil.txt", lines, first, count);
    batch.Commit();
    EXPECT_EQ(dir.Read("teil.txt"), range(indexed, first, count));
    EXPECT_EQ(lines.TextSize(first, count), range(indexed, first, count).size());
  }
}

}  // namespace
