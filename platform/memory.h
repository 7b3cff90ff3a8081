// SPDX-License-Identifier: MIT
#pragma once

namespace klonyx {

// Gives every block of 128 KiB or more pages of its own, handed back to the system when freed.
// Left alone, the C library raises that bar to the largest block freed so far; the megabyte blocks
// of a large search then come from the shared heap and leave it fragmented, a tenth more memory.
void ReturnLargeBlocksToTheSystem();

}  // namespace klonyx
