// SPDX-License-Identifier: MIT
#include "colour.h"

#include <charconv>
#include <string>

#include "error.h"

namespace klonyx {

// Turns a colour text into a number: the prefix picks base 16 or 10, from_chars parses the rest,
// and a text not consumed whole ends in an Exception.
TColor StringToColor(std::string_view text) {
  int base = 10;
  std::string_view digits = text;
  if (digits.starts_with('$')) {
    digits.remove_prefix(1);
    base = 16;
  } else if (digits.starts_with("0x") || digits.starts_with("0X")) {
    digits.remove_prefix(2);
    base = 16;
  }
  TColor value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // A lone "$", trailing characters and a value beyond 32 bits are all refused here.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    throw Exception("'" + std::string(text) + "' is not a valid integer value");
  }
  return value;
}

}  // namespace klonyx
