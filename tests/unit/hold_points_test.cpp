// SPDX-License-Identifier: MIT
#include "platform/hold_points.h"

#include <gtest/gtest.h>

#include <functional>

using namespace klonyx;

namespace {

// A loop passes a hold point at its first item and after every kItemsPerHold more: a short loop
// still passes one, and a long one never goes longer without.
TEST(HoldPacer, HoldsAtTheFirstItemAndEveryStrideAfter) {
  const struct {
    std::size_t items;
    int calls;
  } cases[] = {
      {0, 0},
      {1, 1},
      {kItemsPerHold, 1},
      {kItemsPerHold + 1, 2},
      {3 * kItemsPerHold, 3},
      {3 * kItemsPerHold + 1, 4},
  };
  for (const auto& c : cases) {
    int calls = 0;
    HoldPacer pacer([&calls] { ++calls; });
    for (std::size_t item = 0; item < c.items; ++item) pacer.Step();
    EXPECT_EQ(calls, c.calls) << c.items << " items";
  }
}

TEST(WaitIfHeld, RunsTheCallGivenAndNothingWithoutOne) {
  int calls = 0;
  WaitIfHeld([&calls] { ++calls; });
  WaitIfHeld(std::function<void()>{});
  EXPECT_EQ(calls, 1);
}

}  // namespace
