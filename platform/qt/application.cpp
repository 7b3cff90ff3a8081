// SPDX-License-Identifier: MIT
#include "application.h"

#include <exception>

#include "desktop.h"

namespace klonyx {

// Wraps Qt's event delivery so that an exception from a handler ends in an error box and the event
// is reported as not handled.
TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCurrentException();
    return false;
  }
}

void TApplication::ShowCurrentException() {
  QString message;
  try {
    // Rethrows the exception in flight to sort it by type; with none in flight this would end the
    // program.
    throw;
  } catch (const std::exception& error) {
    message = QString::fromLocal8Bit(error.what());
  } catch (...) {
  }
  Desktop::Current().ShowError(ExceptionDisplayText(message));
}

}  // namespace klonyx
