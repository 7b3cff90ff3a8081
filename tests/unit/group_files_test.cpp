// SPDX-License-Identifier: MIT
#include "search/group_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

using namespace klonyx;

namespace {

TEST(GroupFiles, NameIsFolderIdAndExtension) {
  EXPECT_EQ(GroupFileName("/opt/klonyx/", 0), "/opt/klonyx/0.dgrp");
  EXPECT_EQ(GroupFileName("/", 12), "/12.dgrp");
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Group files are deleted here, or handed to an eraser that erases them on its own thread.
class DeleteGroupFilesIn : public ::testing::TestWithParam<bool> {
 protected:
  // Deletes the group files of `folder`: every name that goes is free when DeleteGroupFiles
  // returns, and nothing of the eraser's is left once it is gone. Returns the names left.
  std::vector<std::string> Delete(const std::string& folder) {
    std::optional<BackgroundEraser> eraser;
    if (GetParam()) eraser.emplace();
    DeleteGroupFiles(folder, eraser ? &*eraser : nullptr);
    std::vector<std::string> at_return = NamesIn(folder);
    std::erase_if(at_return,
                  [](const std::string& name) { return name.starts_with(kErasingFolderPrefix); });
    eraser.reset();
    EXPECT_EQ(NamesIn(folder), at_return);
    return at_return;
  }
};

INSTANTIATE_TEST_SUITE_P(HereOrInTheBackground, DeleteGroupFilesIn, ::testing::Bool());

TEST_P(DeleteGroupFilesIn, RemovesGroupFilesButNoFolderNorOtherName) {
  TempDir dir;
  dir.Write("0.dgrp", "a");
  dir.Write(".hidden.dgrp", "b");
  const std::string read_only = dir.Write("7.dgrp", "c");
  ::chmod(read_only.c_str(), 0444);
  dir.Mkdir("folder.dgrp");
  dir.Write("keep.txt", "d");
  dir.Write("keep.dgrp.bak", "e");
  dir.Write("keep.DGRP", "f");
  EXPECT_EQ(Delete(dir.Folder()),
            (std::vector<std::string>{"folder.dgrp", "keep.DGRP", "keep.dgrp.bak", "keep.txt"}));
}

TEST_P(DeleteGroupFilesIn, RemovesLinksAndPipesOfThatNameButNotWhatLinksPointTo) {
  TempDir dir;
  TempDir elsewhere;
  const std::string target = elsewhere.Write("target", "kept");
  const std::string target_folder = elsewhere.Mkdir("folder");
  ASSERT_EQ(::symlink(target.c_str(), dir.Path("0.dgrp").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.Path("missing").c_str(), dir.Path("1.dgrp").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.Path("2.dgrp").c_str(), 0644), 0);
  ASSERT_EQ(::symlink(target_folder.c_str(), dir.Path("linked.dgrp").c_str()), 0);
  EXPECT_EQ(Delete(dir.Folder()), (std::vector<std::string>{"linked.dgrp"}));
  EXPECT_EQ(ReadFileBytes(target), "kept");
  EXPECT_TRUE(std::filesystem::is_directory(target_folder));
  EXPECT_EQ(NamesIn(elsewhere.Folder()), (std::vector<std::string>{"folder", "target"}));
}

// A folder that is not there is neither created nor reported, and a file of that name is kept.
TEST(GroupFiles, DeleteInMissingFolderChangesNothing) {
  TempDir dir;
  const std::string not_a_folder = dir.Write("0.dgrp", "a file, not a folder");
  DeleteGroupFiles(dir.Path("missing/"));
  DeleteGroupFiles(not_a_folder + "/");
  EXPECT_FALSE(std::filesystem::exists(dir.Path("missing")));
  EXPECT_EQ(ReadFileBytes(not_a_folder), "a file, not a folder");
}

}  // namespace
