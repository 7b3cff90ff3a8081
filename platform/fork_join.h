// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>

#include "platform/executor.h"

namespace klonyx {

// Two pieces of one job run at once: `forked` as a task of `executor`, `here` on the calling
// thread. Once `here` ended, `forked` is taken back and run here when no thread has started it
// yet, else waited for: it runs, so it ends. So no task waits for one that is not running, and
// a caller that is itself a task of `executor` never deadlocks, even when every thread is such
// a caller. With fewer than two threads both run here, `here` first.
//
// `here` always runs first or alongside, never after: `forked` may wait for something `here`
// tells it.
//
// Both are handed one stop flag, raised once either throws: the other checks it and ends early,
// its work wasted. The first failure is rethrown once both ended. `while_waiting` runs every
// `patience` while the caller waits for `forked` (a hold point); a failure of it stops the work
// too.
void ForkJoin(Executor& executor, const std::function<void(const StopFlag&)>& forked,
              const std::function<void(const StopFlag&)>& here,
              const std::function<void()>& while_waiting = nullptr,
              std::chrono::milliseconds patience = std::chrono::milliseconds(5));

}  // namespace klonyx
