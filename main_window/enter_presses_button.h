// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>

namespace klonyx {

// Makes Enter (either key) press a focused push button, as Space does. A held key presses it once.
class EnterPressesButton : public QObject {
 public:
  // Watches `button` for as long as it lives; owned by it.
  explicit EnterPressesButton(QAbstractButton* button) : QObject(button), button_(button) {
    button->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != button_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if ((key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) != Qt::NoModifier) {
      return false;
    }
    if (!key->isAutoRepeat()) button_->click();
    return true;
  }

 private:
  QAbstractButton* button_;
};

}  // namespace klonyx
