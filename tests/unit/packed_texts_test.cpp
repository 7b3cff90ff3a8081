// SPDX-License-Identifier: MIT
#include "platform/packed_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using klonyx::PackedTexts;

namespace {

// What the list should hold, kept the plain way beside it.
using Expected = std::vector<std::string>;

void ExpectHolds(const PackedTexts& list, const Expected& expected) {
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t at = 0; at < expected.size(); ++at) EXPECT_EQ(list[at], expected[at]) << at;
}

// Items of every length around the block sizes, including empty ones and ones larger than any
// block, each with its own bytes so a mix-up of two items shows.
std::string Item(std::size_t index) {
  const std::size_t lengths[] = {0, 1, 60, 255, 256, 257, 4000};
  const std::size_t length = index % 97 == 5 ? (1 << 20) + 3 : lengths[index % std::size(lengths)];
  std::string item(length, '\0');
  for (std::size_t at = 0; at < item.size(); ++at)
    item[at] = static_cast<char>('a' + (index * 7 + at) % 26);
  return item;
}

TEST(PackedTexts, HoldsEveryItemAsAddedWhileTheListGrows) {
  PackedTexts list;
  Expected expected;
  std::vector<std::string_view> first_views;
  for (std::size_t index = 0; index < 3000; ++index) {
    list.push_back(Item(index));
    expected.push_back(Item(index));
    if (index < 20) first_views.push_back(list[index]);
  }
  ExpectHolds(list, expected);
  // Growing never moves what is held: views taken early still show their items.
  for (std::size_t at = 0; at < first_views.size(); ++at) EXPECT_EQ(first_views[at], expected[at]);
}

TEST(PackedTexts, ReplacingAndErasingKeepTheRestAsTheyWere) {
  PackedTexts list;
  Expected expected;
  for (std::size_t index = 0; index < 400; ++index) {
    list.push_back(Item(index));
    expected.push_back(Item(index));
  }
  // Enough replacing and erasing that most bytes held belong to no item: the list repacks itself
  // somewhere in here and must not lose or mix up a byte.
  for (std::size_t round = 0; round < 600; ++round) {
    const std::size_t at = (round * 37) % expected.size();
    list.replace(at, list[(at + 1) % list.size()]);  // an item of the list itself
    expected[at] = expected[(at + 1) % expected.size()];
    if (round % 3 == 0 && expected.size() > 10) {
      list.erase(at / 2, at / 2 + 2);
      expected.erase(expected.begin() + static_cast<long>(at / 2),
                     expected.begin() + static_cast<long>(at / 2 + 2));
    }
  }
  ExpectHolds(list, expected);

  list.reverse();
  std::reverse(expected.begin(), expected.end());
  ExpectHolds(list, expected);

  const PackedTexts copy = list;
  list.erase(0, list.size());
  EXPECT_TRUE(list.empty());
  ExpectHolds(copy, expected);
  EXPECT_EQ(copy, PackedTexts(expected.begin(), expected.end()));
  EXPECT_FALSE(copy == list);
}

}  // namespace
