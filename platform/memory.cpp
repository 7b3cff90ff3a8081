// SPDX-License-Identifier: MIT
#include "memory.h"

#include <malloc.h>

namespace klonyx {

void ReturnLargeBlocksToTheSystem() {
  // Setting the bar at all keeps it where it is set.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void KeepThreadHeapsFew() {
  ::mallopt(M_ARENA_MAX, 2);
}

}  // namespace klonyx
