// SPDX-License-Identifier: MIT
// File and folder names made of every byte a Linux name may hold: the search, the group files and
// the deletion must keep each name whole, however much it looks like a tag, a line end or an
// escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fault_search.h"

using namespace klonyx;

namespace {

// One name per byte value 1-255 but '/', and a few that look like escapes, tags or line ends.
std::vector<std::string> HostileNames() {
  std::vector<std::string> names;
  for (int byte = 1; byte <= 255; ++byte) {
    if (byte == '/') continue;
    names.push_back(byte == '.' ? "..." : std::string(1, static_cast<char>(byte)));
  }
  // In the folders below, whose names end in '<', "n>" makes a path that holds "</n>".
  for (const char* name :
       {"%3C", "%25", "a%0Ab", "%%", "<n>x", "n>", "r>0<", "<id>1", "x<i>2", "\r\n", " .dgrp"}) {
    names.push_back(name);
  }
  return names;
}

TEST(HostileNames, EveryByteSurvivesSearchGroupFilesAndDeletion) {
  FaultSearch search;
  const std::string copies = "\x01<n>\r\n%0A\x7f</";
  const std::string more_copies = "\xff>%25 </";

  // Equal sizes throughout, so every file meets every other in one bucket. Every seventh name has
  // no copy, every third has two.
  std::map<std::string, std::set<std::string>> copies_of;  // content -> paths
  std::set<std::string> unique_files;
  const std::vector<std::string> names = HostileNames();
  for (size_t at = 0; at < names.size(); ++at) {
    const std::string content = "content " + std::to_string(1000 + at);
    const std::string original = search.tree.Write(names[at], content);
    if (at % 7 == 0) {
      unique_files.insert(original);
      continue;
    }
    copies_of[content] = {original, search.tree.Write(copies + names[at], content)};
    if (at % 3 == 0) copies_of[content].insert(search.tree.Write(more_copies + names[at], content));
  }

  search.Run();

  std::set<std::set<std::string>> expected_groups;
  size_t expected_duplicates = 0;
  for (const auto& [content, paths] : copies_of) {
    expected_groups.insert(paths);
    expected_duplicates += paths.size() - 1;
  }
  std::set<std::set<std::string>> groups;
  std::set<std::string> sources;
  for (int group = 0; group < search.GroupCount(); ++group) {
    groups.insert(search.GroupPaths(group));
    sources.insert(search.SourcePath(group));
    // One line per duplicate: no name added a line end of its own.
    const std::string bytes = ReadFileBytes(search.GroupFile(group));
    const auto lines = std::to_string(search.DuplicatePaths(group).size());
    EXPECT_EQ(std::to_string(std::count(bytes.begin(), bytes.end(), '\n')), lines);
    EXPECT_EQ(std::to_string(std::count(bytes.begin(), bytes.end(), '\r')), lines);
    EXPECT_EQ(GetTagValue(search.Sources()[size_t(group)], "<i>"), lines);
  }
  ASSERT_EQ(groups, expected_groups);

  size_t erased = 0;
  for (int group = 0; group < search.GroupCount(); ++group) erased += search.EraseGroup(group);
  EXPECT_EQ(erased, expected_duplicates);
  std::set<std::string> kept = unique_files;
  kept.merge(sources);
  EXPECT_EQ(FilesBelow(search.tree.Folder()), kept);
}

}  // namespace
