// SPDX-License-Identifier: MIT
#include "control_events.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace klonyx {

// Turns one widget's raw mouse events into signals through an event filter: left-button presses
// and releases are consumed and paired through pressed_, while enter and leave are signalled and
// still reach the widget.
ControlEvents::ControlEvents(QWidget* control) : QObject(control), control_(control) {
  control->installEventFilter(this);
}

bool ControlEvents::eventFilter(QObject* watched, QEvent* event) {
  if (watched != control_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      if (event->type() == QEvent::MouseButtonPress) {
        pressed_ = true;
        return true;
      }
      // A double-click's second press arrives as MouseButtonDblClick, which leaves pressed_ false,
      // so the release after it gives no click.
      const bool clicked = pressed_ && control_->rect().contains(mouse->position().toPoint());
      pressed_ = false;
      if (clicked) emit Click(control_);
      return true;
    }
    case QEvent::Enter:
      emit MouseEnter(control_);
      return false;
    case QEvent::Leave:
      emit MouseLeave(control_);
      return false;
    default:
      return false;
  }
}

}  // namespace klonyx
