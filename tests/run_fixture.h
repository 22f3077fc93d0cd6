#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include <string>
#include <utility>
#include <vector>

#include "file_error.h"
#include "file_selection.h"
#include "pair_list.h"
#include "recording_ui_port.h"
#include "temp_dir.h"

/// The text of the TFileError that `work` throws, or "" when it throws none.
inline std::string ErrorOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const TFileError& e) {
    return e.what();
  }
  return "";
}

/// What lstat says of `path`.
inline struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

/// What the engine's runs work on: a fresh folder, the selection over it
/// and a port that records every call.
class TRunFixture : public testing::Test {
 protected:
  TRunFixture() : selection(ui) { selection.DirectoryText = dir.Path(); }

  /// Writes the files, lists the folder and ticks every entry.
  void List(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, bytes] : files) dir.Write(name, bytes);
    selection.Refresh();
    selection.CheckAll();
  }

  TTempDir dir;
  TRecordingUiPort ui;
  TFileSelection selection;
  TPairList pairs;
  std::vector<std::string> backupFiles;
};
