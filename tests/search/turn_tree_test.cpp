// SPDX-License-Identifier: MIT
// The bytes a partition read in turns keeps of its members' pieces: within their budget, the
// least recently used dropped first, the first member's never.
#include "search/turn_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace klonyx;

namespace {

TEST(TurnTree, KeptPiecesDropTheLeastRecentlyUsedAndNeverTheFirstMembers) {
  ComparisonLimits limits;
  limits.narrowing_budget = 8000;  // small files: an eighth of it is kept, 1000 bytes
  Partition partition;
  partition.members = {0, 1, 2, 3, 4};
  partition.size = 100;
  TurnTree tree;
  tree.Start(partition, limits);

  const auto keep = [&](std::uint32_t position, std::size_t size) {
    const std::string bytes(size, static_cast<char>('a' + position));
    tree.Keep(position, 0, tree.CopyToKeep(bytes.data(), static_cast<long>(size)));
  };
  const auto kept = [&](std::uint32_t position) { return tree.Kept(position, 0) != nullptr; };

  EXPECT_EQ(tree.CopyToKeep(std::string(1001, 'x').data(), 1001), nullptr);
  keep(0, 400);
  keep(1, 300);
  keep(2, 300);
  EXPECT_TRUE(kept(1));  // used since 2 was kept
  keep(3, 300);          // over the budget: 2 goes
  EXPECT_FALSE(kept(2));
  EXPECT_TRUE(kept(1));
  EXPECT_TRUE(kept(3));
  ASSERT_TRUE(kept(0));
  EXPECT_EQ(*tree.Kept(3, 0), std::vector<char>(300, 'd'));

  // Room for it only by dropping the first member's piece: it is not kept, and nothing goes.
  keep(4, 700);
  EXPECT_FALSE(kept(4));
  EXPECT_TRUE(kept(1));
  EXPECT_TRUE(kept(3));
  EXPECT_EQ(*tree.Kept(0, 0), std::vector<char>(400, 'a'));

  // Pieces are known by position: the next partition, even after one cut short, finds none.
  tree.Start(partition, limits);
  EXPECT_FALSE(kept(0));
  EXPECT_FALSE(kept(1));
}

}  // namespace
