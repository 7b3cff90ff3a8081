// SPDX-License-Identifier: MIT
#include "message_pump.h"

#include <QCoreApplication>

namespace klonyx {
namespace {
// Runs pending Qt events once at least 15 ms have passed since the last pass ended, or since
// construction.
constexpr qint64 kMinimumGapMs = 15;
}

MessagePump::MessagePump() {
  since_last_.start();
}

void MessagePump::ProcessMessages() {
  if (since_last_.elapsed() < kMinimumGapMs) return;
  QCoreApplication::processEvents();
  since_last_.restart();
}

}  // namespace klonyx
