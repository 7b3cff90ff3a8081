// SPDX-License-Identifier: MIT
#include "search/group_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

TEST(GroupFiles, NameIsFolderIdAndExtension) {
  EXPECT_EQ(GroupFileName("/opt/klonyx/", 0), "/opt/klonyx/0.dgrp");
  EXPECT_EQ(GroupFileName("/", 12), "/12.dgrp");
}

TEST(GroupFiles, DeleteRemovesGroupFilesButNoFolderNorOtherName) {
  TempDir dir;
  dir.Write("0.dgrp", "a");
  dir.Write(".hidden.dgrp", "b");
  const std::string read_only = dir.Write("7.dgrp", "c");
  ::chmod(read_only.c_str(), 0444);
  dir.Mkdir("folder.dgrp");
  dir.Write("keep.txt", "d");
  dir.Write("keep.dgrp.bak", "e");
  dir.Write("keep.DGRP", "f");
  DeleteGroupFiles(dir.Folder());

  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Folder())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{"folder.dgrp", "keep.DGRP", "keep.dgrp.bak", "keep.txt"}));
}

TEST(GroupFiles, DeleteRemovesLinksAndPipesOfThatNameButNotWhatLinksPointTo) {
  TempDir dir;
  TempDir elsewhere;
  const std::string target = elsewhere.Write("target", "kept");
  const std::string target_folder = elsewhere.Mkdir("folder");
  ASSERT_EQ(::symlink(target.c_str(), dir.Path("0.dgrp").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.Path("missing").c_str(), dir.Path("1.dgrp").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.Path("2.dgrp").c_str(), 0644), 0);
  ASSERT_EQ(::symlink(target_folder.c_str(), dir.Path("linked.dgrp").c_str()), 0);
  DeleteGroupFiles(dir.Folder());

  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Folder())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, (std::vector<std::string>{"linked.dgrp"}));
  EXPECT_EQ(ReadFileBytes(target), "kept");
  EXPECT_TRUE(std::filesystem::is_directory(target_folder));
}

TEST(GroupFiles, DeleteInMissingFolderIsSilent) {
  TempDir dir;
  EXPECT_NO_THROW(DeleteGroupFiles(dir.Path("missing/")));
}

}  // namespace
