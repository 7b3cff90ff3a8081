// SPDX-License-Identifier: MIT
#include "search/group_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

TEST(GroupFiles, NameIsFolderIdAndExtension) {
  EXPECT_EQ(GroupFileName("/opt/klonyx/", 0), "/opt/klonyx/0.dgrp");
  EXPECT_EQ(GroupFileName("/", 12), "/12.dgrp");
}

TEST(GroupFiles, DeleteRemovesOnlyRegularGroupFiles) {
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
  EXPECT_EQ(left, (std::vector<std::string>{"folder.dgrp", "keep.DGRP", "keep.dgrp.bak",
                                            "keep.txt"}));
}

TEST(GroupFiles, DeleteInMissingFolderIsSilent) {
  TempDir dir;
  EXPECT_NO_THROW(DeleteGroupFiles(dir.Path("missing/")));
}

}  // namespace
