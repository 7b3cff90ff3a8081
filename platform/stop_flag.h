// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>

namespace klonyx {

// Raised by an owner that stops its tasks, or by a task that tells the later ones to stop: every
// task of a group sees the same flag.
using StopFlag = std::atomic<bool>;

// Whether `stop`, when there is one, is raised.
inline bool Raised(const StopFlag* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

}  // namespace klonyx
