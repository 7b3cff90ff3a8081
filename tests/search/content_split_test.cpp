// SPDX-License-Identifier: MIT
#include "search/content_split.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/headless_host.h"
#include "support/temp_dir.h"

namespace {

std::string Block(size_t size, char fill) {
  return std::string(size, fill);
}

class ContentSplit : public ::testing::Test {
 protected:
  // The class of each path, with the classes renumbered in order of first appearance so that
  // tests can name them: {0, 1, 0, -1}.
  std::vector<int> Classes(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const auto& name : names) paths.push_back(dir_.Path(name));
    ContentSplitter splitter(host_, stats_, limits_);
    std::vector<ContentVerdict> verdicts;
    // The size the scan would have seen, as the bucket's first record has it.
    std::error_code no_file;
    const std::uintmax_t size = std::filesystem::file_size(paths.front(), no_file);
    splitter.Split(
        paths.size(), [&](std::size_t at) { return paths[at]; },
        scan_size_.value_or(no_file ? 0 : size), verdicts);
    std::vector<int> renumbered(static_cast<size_t>(splitter.ClassCount()), -1);
    std::vector<int> classes;
    int next = 0;
    for (const auto& verdict : verdicts) {
      if (verdict.content_class < 0) {
        classes.push_back(-1);
        continue;
      }
      int& number = renumbered[static_cast<size_t>(verdict.content_class)];
      if (number < 0) number = next++;
      classes.push_back(number);
    }
    return classes;
  }

  TempDir dir_;
  HeadlessHost host_;
  SearchStats stats_;
  ComparisonLimits limits_;
  std::optional<std::uint64_t> scan_size_;  // else the first file's size now
};

TEST_F(ContentSplit, ReadsEachByteOnceAndDropsAFileOnceItStandsAlone) {
  const std::string content = Block(300000, 'a');
  dir_.Write("a", content);
  std::string differs_first = content;
  differs_first[0] = 'b';
  dir_.Write("b", differs_first);  // parts from the others in the first block
  dir_.Write("c", content);
  EXPECT_EQ(Classes({"a", "b", "c"}), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(stats_.bytes_read, 2 * content.size() + limits_.first_block);
  EXPECT_EQ(stats_.files_opened, 3u);
}

TEST_F(ContentSplit, FilesEndingAtDifferentPlacesDiffer) {
  // Equal sizes at the scan, but one has grown since: what it holds now decides.
  dir_.Write("a", "abc");
  dir_.Write("b", "abcd");
  dir_.Write("c", "abc");
  EXPECT_EQ(Classes({"a", "b", "c"}), (std::vector<int>{0, 1, 0}));
}

TEST_F(ContentSplit, FilesGrownSinceTheScanAreReadOnInFullBlocks) {
  const std::string content = Block(200000, 'g');
  dir_.Write("a", content);
  dir_.Write("b", content);
  scan_size_ = 10;
  EXPECT_EQ(Classes({"a", "b"}), (std::vector<int>{0, 0}));
  EXPECT_EQ(stats_.bytes_read, 2 * content.size());
  // Blocks keep growing past the old size: a handful of reads, not one per byte.
  EXPECT_LT(host_.message_calls, 60);
}

TEST_F(ContentSplit, FurtherNamesOfAFileShareItsClassUnread) {
  const std::string content = Block(3000, 'x');
  dir_.Write("a", content);
  ASSERT_EQ(::link(dir_.Path("a").c_str(), dir_.Path("a2").c_str()), 0);
  dir_.Write("c", content);
  EXPECT_EQ(Classes({"a", "a2", "c"}), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(stats_.bytes_read, 2 * content.size());
}

TEST_F(ContentSplit, MissingAndSpecialFilesMatchNothing) {
  dir_.Write("a", "same");
  dir_.Write("b", "same");
  dir_.Mkdir("folder");
  EXPECT_EQ(Classes({"a", "missing", "folder", "b"}), (std::vector<int>{0, -1, -1, 0}));
}

TEST_F(ContentSplit, LargeBucketNarrowedInTurnGivesTheSameClasses) {
  // Contents 0..3 with copies spread out; the bucket is larger than the files that may be open.
  const std::vector<int> content_of = {0, 1, 2, 0, 3, 1, 0, 2, 3, 3};
  std::vector<std::string> names;
  for (size_t at = 0; at < content_of.size(); ++at) {
    names.push_back(std::string("f").append(std::to_string(at)));
    // Contents differ only in their last byte, so narrowing must go the whole way.
    std::string content = Block(5000, 'z');
    content.push_back(char('0' + content_of[at]));
    dir_.Write(names.back(), content);
  }
  limits_.max_open_files = 3;
  limits_.narrowing_budget = 4000;
  limits_.min_narrowing_chunk = 64;
  limits_.block_size = 1024;
  EXPECT_EQ(Classes(names), content_of);
  EXPECT_EQ(stats_.bytes_read, content_of.size() * 5001);
}

TEST_F(ContentSplit, FileReplacedBetweenNarrowingOpensMatchesNothing) {
  const std::string content = Block(40, 's');
  dir_.Write("a", content);
  dir_.Write("b", content);
  dir_.Write("c", content);
  // Three files, two at a time: each is opened, read for 10 bytes and closed, then opened again.
  limits_.max_open_files = 2;
  limits_.narrowing_budget = 30;
  limits_.min_narrowing_chunk = 1;
  // Once all three were read the first time (a pump call before each open and after each read),
  // b becomes another name of a: what was read of b says nothing about what it names now.
  int calls = 0;
  host_.on_messages = [&] {
    if (++calls == 6) {
      ASSERT_EQ(::link(dir_.Path("a").c_str(), dir_.Path("b.new").c_str()), 0);
      ASSERT_EQ(std::rename(dir_.Path("b.new").c_str(), dir_.Path("b").c_str()), 0);
    }
  };
  EXPECT_EQ(Classes({"a", "b", "c"}), (std::vector<int>{0, -1, 0}));
  EXPECT_GT(calls, 6);
}

}  // namespace
