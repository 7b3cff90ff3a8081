// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>

namespace klonyx {

// The application object: an exception that leaves an event handler is shown by the standard
// exception display and the event loop goes on.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the exception being handled (call from a catch block): its message for a std::exception,
  // an empty text for anything else.
  static void ShowCurrentException();
};

}  // namespace klonyx
