// SPDX-License-Identifier: MIT
// Trees at the file system's limits: paths longer than PATH_MAX, and one folder of 100,000 files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "fault_search.h"
#include "reference/reference_pass.h"
#include "search/folder_scan.h"
#include "support/deep_chain.h"

using namespace klonyx;

namespace {

// Copies before the part of the tree whose paths are PATH_MAX bytes or more, beyond it, across
// both, and a copy whose folder is short but whose own long name takes it beyond: the search finds
// each group, as the pairwise reference finds them, and erases every duplicate but one changed
// since the search. Folders of the longest names, and two thousand levels of one-byte names, so
// the scan must not run out of stack either.
TEST(DeepPaths, CopiesBeyondPathMaxAreFoundComparedAndErased) {
  for (const std::size_t name_length : {std::size_t{250}, std::size_t{1}}) {
    SCOPED_TRACE(name_length);
    FaultSearch search;
    const std::size_t levels =
        (PATH_MAX + 800 - search.tree.Folder().size()) / (name_length + 1) + 1;
    const DeepChain chain(search.tree.Folder(), name_length, levels);
    const std::size_t beyond = chain.FirstLevelBeyond();
    const std::size_t deepest = chain.Levels();
    ASSERT_GE(deepest, beyond + 2);
    const std::string long_name(200, 'g');

    const std::set<std::string> before = {chain.Write(0, "a", "copies before"),
                                          chain.Write(1, "a", "copies before")};
    const std::set<std::string> across = {chain.Write(0, "b", "copies across"),
                                          chain.Write(deepest, "b", "copies across")};
    const std::string changed = chain.Write(deepest, "c2", "copies beyond 0");
    const std::string first_beyond = chain.Write(beyond, "c", "copies beyond 0");
    const std::set<std::string> beyond_only = {first_beyond, changed};
    const std::set<std::string> long_named = {
        chain.Write(2, "l", "copies by a long name"),
        chain.Write(beyond - 1, long_name, "copies by a long name")};
    ASSERT_GE(chain.Folder(beyond - 1).size() + long_name.size(), PATH_MAX);
    // Of the size of the copies beyond, unlike them; and a second name of one of them.
    const std::set<std::string> others = {chain.Write(beyond + 1, "e1", "copies beyond 1"),
                                          chain.Write(1, "e2", "copies beyond 2"),
                                          chain.Folder(beyond + 1) + "c-name"};
    ASSERT_EQ(::linkat(chain.Open(beyond).get(), "c", chain.Open(beyond + 1).get(), "c-name", 0),
              0);

    HeadlessHost reference_host;
    reference_host.search_subfolders = true;
    search.Run(reference_host, RunReferencePass);
    std::vector<std::vector<std::string>> reference_groups;
    for (int group = 0; group < search.GroupCount(); ++group)
      reference_groups.push_back(search.DuplicatePaths(group));
    const std::vector<std::string> reference_sources = search.Sources();

    search.Run();
    std::set<std::set<std::string>> groups;
    for (int group = 0; group < search.GroupCount(); ++group)
      groups.insert(search.GroupPaths(group));
    EXPECT_EQ(groups, (std::set<std::set<std::string>>{before, across, beyond_only, long_named}));
    EXPECT_EQ(search.Sources(), reference_sources);
    for (int group = 0; group < search.GroupCount(); ++group) {
      ASSERT_LT(static_cast<std::size_t>(group), reference_groups.size());
      EXPECT_EQ(search.DuplicatePaths(group), reference_groups[static_cast<std::size_t>(group)]);
    }

    chain.Write(deepest, "c2", "copies beyond 0, and more");
    int erased = 0;
    std::set<std::string> sources;
    for (int group = 0; group < search.GroupCount(); ++group) {
      erased += search.EraseGroup(group);
      sources.insert(search.SourcePath(group));
    }
    EXPECT_EQ(erased, 3);
    for (const std::set<std::string>& group : groups) {
      for (const std::string& file : group) {
        EXPECT_EQ(ExistsByNames(file), sources.contains(file) || file == changed) << file.size();
      }
    }
    EXPECT_EQ(ReadByNames(changed), "copies beyond 0, and more");
    EXPECT_EQ(search.compared.Erase(changed, first_beyond).kind, EraseOutcome::Kind::kChanged);
    for (const std::string& file : others) EXPECT_TRUE(ExistsByNames(file)) << file.size();
  }
}

// "e" and the entry's number, built by appending: g++ 12 warns wrongly (-Wrestrict) about
// "e" + std::to_string(n) at -O3.
std::string EntryName(int entry) {
  std::string name = "e";
  name += std::to_string(entry);
  return name;
}

TEST(WideFolder, HundredThousandEntriesAreScannedAndGrouped) {
  constexpr int kEntries = 100'000;
  FaultSearch search;
  const klonyx::UniqueFd folder(::open(search.tree.Folder().c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(folder.valid());
  // Every hundredth file copies the one before it; all others are unique, most of equal size.
  std::set<std::set<std::string>> expected_groups;
  for (int entry = 0; entry < kEntries; ++entry) {
    const bool copy = entry % 100 == 1;
    WriteAt(folder.get(), EntryName(entry), EntryName(copy ? entry - 1 : entry));
    if (copy) {
      expected_groups.insert(
          {search.tree.Path(EntryName(entry - 1)), search.tree.Path(EntryName(entry))});
    }
  }

  search.Run();

  EXPECT_EQ(search.host.progress_max, kEntries);
  EXPECT_EQ(search.host.progress_steps, kEntries - 1);
  std::set<std::set<std::string>> groups;
  for (int group = 0; group < search.GroupCount(); ++group) groups.insert(search.GroupPaths(group));
  EXPECT_EQ(groups, expected_groups);

  // Removed here name by name: far quicker than the general clean-up of the temporary folder.
  for (int entry = 0; entry < kEntries; ++entry) {
    ::unlinkat(folder.get(), EntryName(entry).c_str(), 0);
  }
}

}  // namespace
