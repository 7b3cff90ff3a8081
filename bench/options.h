// SPDX-License-Identifier: MIT
#pragma once

#include <errno.h>

#include <cstdio>
#include <cstdlib>

namespace klonyx {

// Reads the number of option `option` from `text`: a whole number from `least` to `most`, written
// in decimal and nothing else. Otherwise says so on stderr, prefixed by `program`, and gives false.
inline bool ParseNumber(const char* program, const char* option, const char* text, long least,
                        long most, long& number) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || errno == ERANGE || value < least ||
      value > most) {
    std::fprintf(stderr, "%s: %s wants a whole number from %ld to %ld, not '%s'\n", program, option,
                 least, most, text);
    return false;
  }
  number = value;
  return true;
}

}  // namespace klonyx
