// SPDX-License-Identifier: MIT
#include "platform/process_messages.h"

#include <gtest/gtest.h>

#include <functional>

using namespace klonyx;

namespace {

// A loop lets events run at its first item and after every kItemsPerMessages more: a short loop
// still lets them run once, and a long one never goes longer without.
TEST(MessagePacer, LetsEventsRunAtTheFirstItemAndEveryStrideAfter) {
  const struct {
    std::size_t items;
    int calls;
  } cases[] = {
      {0, 0},
      {1, 1},
      {kItemsPerMessages, 1},
      {kItemsPerMessages + 1, 2},
      {3 * kItemsPerMessages, 3},
      {3 * kItemsPerMessages + 1, 4},
  };
  for (const auto& c : cases) {
    int calls = 0;
    MessagePacer pacer([&calls] { ++calls; });
    for (std::size_t item = 0; item < c.items; ++item) pacer.Step();
    EXPECT_EQ(calls, c.calls) << c.items << " items";
  }
}

TEST(ProcessMessages, RunsTheCallGivenAndNothingWithoutOne) {
  int calls = 0;
  ProcessMessages([&calls] { ++calls; });
  ProcessMessages(std::function<void()>{});
  EXPECT_EQ(calls, 1);
}

}  // namespace
