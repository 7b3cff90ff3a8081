// SPDX-License-Identifier: MIT
// Files and folders the user may not read are passed over without a word.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "fault_search.h"

using namespace klonyx;

namespace {

TEST(Unreadable, FileAndFolderArePassedOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file and folder, whatever its mode";
  FaultSearch search;
  const std::string a = search.tree.Write("a", "same");
  const std::string b = search.tree.Write("b", "same");
  const std::string locked_file = search.tree.Write("locked", "same");
  search.tree.Write("closed/c", "same");
  ASSERT_EQ(::chmod(locked_file.c_str(), 0), 0);
  ASSERT_EQ(::chmod(search.tree.Path("closed").c_str(), 0), 0);

  search.Run();

  ASSERT_EQ(search.GroupCount(), 1);
  EXPECT_EQ(search.GroupPaths(0), (std::set<std::string>{a, b}));
}

}  // namespace
