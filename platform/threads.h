// SPDX-License-Identifier: MIT
#pragma once

namespace klonyx {

// Lets the calling thread, a worker, give way to the thread that runs the window. With as many
// busy workers as cores, the window's thread would otherwise wait for a time slice after each of
// its pauses, tens of milliseconds; the workers lose nothing, since they get every core it leaves.
void GiveWayToTheWindow();

}  // namespace klonyx
