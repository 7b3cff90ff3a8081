// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

namespace klonyx {

// Letting the window's queued events run during a long command is called ProcessMessages
// throughout: the window's pump (MessagePump), the search's host (SearchHost) and a callable handed
// down to a loop (`process_messages`). The pump itself skips calls that come less than 15 ms after
// the last one, so a loop may call it as often as it likes; a loop over many cheap items calls it
// only every kItemsPerMessages items, through MessagePacer, so that even the pump's look at the
// clock costs the loop nothing.

// Items between two calls in a loop over cheap items: closing a folder or remembering a file takes
// a microsecond or two, so this many take well under the pump's 15 ms.
inline constexpr std::size_t kItemsPerMessages = 256;

// Runs `process_messages` when one was given.
inline void ProcessMessages(const std::function<void()>& process_messages) {
  if (process_messages) process_messages();
}

// Counts the items of a long loop and lets events run at the first item and after every
// kItemsPerMessages more.
template <typename ProcessMessagesCall>
class MessagePacer {
 public:
  explicit MessagePacer(ProcessMessagesCall process_messages)
      : process_messages_(std::move(process_messages)) {}

  // One more item.
  void Step() {
    if (items_++ % kItemsPerMessages == 0) process_messages_();
  }

 private:
  ProcessMessagesCall process_messages_;
  std::size_t items_ = 0;
};

}  // namespace klonyx
