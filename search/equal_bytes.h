// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstring>

namespace klonyx {

// Whether `length` bytes at `a` and at `b` are the same: the one comparison that decides two
// files are copies, wherever they are read. Hashes only keep files apart; this settles equality.
// Nothing is read when `length` is 0, so either pointer may then point nowhere.
inline bool EqualBytes(const char* a, const char* b, std::size_t length) {
  return length == 0 || std::memcmp(a, b, length) == 0;
}

}  // namespace klonyx
