// SPDX-License-Identifier: MIT
#include "platform/colour.h"

#include <gtest/gtest.h>

#include "platform/error.h"

using namespace klonyx;

namespace {

// Decimal 16580607 is 252 * 65536 + 65535, hence 0x00FCFFFF. A prefix without digits and a stray
// letter after valid digits both throw instead of giving a partial value.
TEST(StringToColor, ReadsDollarAndZeroXHexAndDecimal) {
  EXPECT_EQ(klonyx::StringToColor("$00FFEAD7"), 0x00FFEAD7u);
  EXPECT_EQ(klonyx::StringToColor("0x00F9E4D1"), 0x00F9E4D1u);
  EXPECT_EQ(klonyx::StringToColor("16580607"), 0x00FCFFFFu);
  EXPECT_THROW(klonyx::StringToColor("$"), klonyx::Exception);
  EXPECT_THROW(klonyx::StringToColor("0x12G"), klonyx::Exception);
}

}  // namespace
