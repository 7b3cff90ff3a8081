// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

namespace klonyx {

// A long command off the window's thread passes, as it goes, points where it may be held: the
// window holds it there while a modal box is up, so nothing it does moves under the box. The
// search's host (SearchHost::WaitIfHeld) and a callable handed down to a loop (`wait_if_held`)
// are such points. A loop over many cheap items passes one only every kItemsPerHold items,
// through HoldPacer, so that even a look at the hold costs the loop nothing.

// Items between two hold points in a loop over cheap items: closing a folder or remembering a
// file takes a microsecond or two, so this many take well under a millisecond.
inline constexpr std::size_t kItemsPerHold = 256;

// Runs `wait_if_held` when one was given.
inline void WaitIfHeld(const std::function<void()>& wait_if_held) {
  if (wait_if_held) wait_if_held();
}

// Counts the items of a long loop and passes a hold point at the first item and after every
// kItemsPerHold more.
template <typename WaitIfHeldCall>
class HoldPacer {
 public:
  explicit HoldPacer(WaitIfHeldCall wait_if_held) : wait_if_held_(std::move(wait_if_held)) {}

  // One more item.
  void Step() {
    if (items_++ % kItemsPerHold == 0) wait_if_held_();
  }

 private:
  WaitIfHeldCall wait_if_held_;
  std::size_t items_ = 0;
};

}  // namespace klonyx
