// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>

namespace klonyx {

// Lets queued window events run during a long command. Calls that come less than a few
// milliseconds after the last one are skipped: the window stays fluid and a search is not slowed
// down by millions of idle event-loop passes.
class MessagePump {
 public:
  MessagePump();
  void ProcessMessages();

 private:
  QElapsedTimer since_last_;
};

}  // namespace klonyx
