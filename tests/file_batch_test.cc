#include "file_batch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "file_error.h"
#include "folder_flushes.h"
#include "line_rule.h"
#include "temp_dir.h"
#include "test_disk.h"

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
    TFileBatch batch(0644);
    batch.Write(dir / "teil.txt", lines, first, count);
    batch.Commit();
    EXPECT_EQ(dir.Read("teil.txt"), range(indexed, first, count));
    EXPECT_EQ(lines.TextSize(first, count), range(indexed, first, count).size());
  }
}

// Files are stored and named a group at a time. When a later group cannot
// be stored, none of it is named, the new files of the groups before are
// removed, and a file they replaced is named in the error (its old content
// is gone); an error in a file puts the files before it in place first.
TEST(FileBatch, StoredAGroupAtATime) {
  const TLines lines = TLines::FromText("eins\nzwei\n");
  TTempDir dir;
  dir.Write("b.txt", "alt");
  TTestDisk disk(dir.Path());
  int flushesLeft = 1;
  disk.before = [&](TCall call, int) {
    return call == TCall::kSyncFileSystem && flushesLeft-- <= 0 ? EIO : 0;
  };
  try {
    TFileBatch batch(0644, std::string(), TFileStamp(), 2, &disk);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) batch.Write(dir / name, lines, 0, 1);
    // The first group is flushed beside the second's writing, and put in
    // place when the second is full.
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"b.txt"}));
    batch.Write(dir / "d.txt", lines, 1, 1);
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "b.txt"}));
    batch.Commit();
    ADD_FAILURE() << "no error";
  } catch (const TFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Datei " + (dir / "d.txt") + " kann nicht erstellt werden; schon ersetzt: " + (dir / "b.txt"));
  }
  disk.before = nullptr;
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"b.txt"}));
  EXPECT_EQ(dir.Read("b.txt"), "eins\r\n");

  // A file that cannot be written: the one before it is in place.
  dir.Write("c.txt", "im Weg");
  ::chmod((dir / "c.txt").c_str(), 0444);
  TFileBatch batch(0644);
  batch.Write(dir / "a.txt", lines, 0, 1);
  EXPECT_THROW(batch.Write(dir / "c.txt", lines, 1, 1), TFileError);
  EXPECT_EQ(dir.Read("a.txt"), "eins\r\n");
  EXPECT_EQ(dir.Read("c.txt"), "im Weg");
}

}  // namespace
