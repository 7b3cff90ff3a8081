// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace klonyx {

// A colour as 0x00BBGGRR: blue in bits 16-23, green in 8-15, red in 0-7.
using TColor = std::uint32_t;

// Reads a colour text: hexadecimal after "$" or "0x" ("$00FFEAD7", "0x00F9E4D1"), else decimal.
// Throws Exception for a text that is not a number.
TColor StringToColor(std::string_view text);

}  // namespace klonyx
