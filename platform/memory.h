// SPDX-License-Identifier: MIT
#pragma once

namespace klonyx {

// Gives every block of 128 KiB or more pages of its own, handed back to the system when freed.
// Left alone, the C library raises that bar to the largest block freed so far; the megabyte blocks
// of a large search then come from the shared heap and leave it fragmented, a tenth more memory.
void ReturnLargeBlocksToTheSystem();

// Lets the threads of the process share two heaps. Left alone, the C library gives each thread
// that allocates a heap of its own and reserves 64 MiB of address space for it: under a limit on
// the address space (ulimit -v) a search's workers then take the room the window's own painting
// threads need, and Qt waits forever for a painting thread that could not start. Measured on a
// search of /usr, two heaps cost no time. Called before any thread starts.
void KeepThreadHeapsFew();

}  // namespace klonyx
