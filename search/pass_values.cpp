// SPDX-License-Identifier: MIT
#include "pass_values.h"

namespace klonyx {

// Turns a reason into fixed text by a switch without a default; kNone and values outside the
// enumeration leave the switch and share the final "other".
const char* PassedOverName(PassedOver why) {
  switch (why) {
    case PassedOver::kNone:
      break;
    case PassedOver::kLocked:
      return "locked";
    case PassedOver::kUnreadable:
      return "unreadable";
    case PassedOver::kGone:
      return "gone";
    case PassedOver::kChanged:
      return "changed while read";
    case PassedOver::kSpecial:
      return "special";
    case PassedOver::kUnknownSize:
      return "unknown size";
  }
  return "other";
}

}  // namespace klonyx
