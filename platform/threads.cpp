// SPDX-License-Identifier: MIT
#include "threads.h"

#include <sys/resource.h>
#include <unistd.h>

namespace klonyx {

void GiveWayToTheWindow() {
  // On Linux a thread id names one thread; any thread may lower its own priority. A failure
  // leaves the thread as it was, which is only slower for the window.
  constexpr int kNiceness = 5;
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNiceness);
}

}  // namespace klonyx
