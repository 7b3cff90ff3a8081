// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>

#include "platform/colour.h"

namespace klonyx {

// Colours are kept as 0x00BBGGRR and turned into Qt's form only where Qt draws.
inline QColor ToQColor(TColor colour) {
  return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

inline TColor ToTColor(const QColor& colour) {
  return TColor(colour.red()) | TColor(colour.green()) << 8 | TColor(colour.blue()) << 16;
}

}  // namespace klonyx
