// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QEvent;
class QWidget;

namespace klonyx {

// Gives a plain widget the click and pointer events a form binds its handlers to, each carrying
// the widget as its sender, so one handler can serve several controls.
//
// A click is a left-button press and release both on the widget. The widget keeps its left-button
// presses and releases to itself: a click on a label never also reaches the panel beneath it.
// A double-click's second press is not a click, so a link opened by the first press opens once.
class ControlEvents : public QObject {
  Q_OBJECT

 public:
  // Watches `control` for as long as it lives; owned by it.
  explicit ControlEvents(QWidget* control);

 signals:
  void Click(QWidget* sender);
  void MouseEnter(QWidget* sender);
  void MouseLeave(QWidget* sender);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* control_;
  bool pressed_ = false;
};

}  // namespace klonyx
