// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

class QKeyEvent;
class QPaintEvent;

namespace klonyx {

// A label that stands for a link: Tab reaches it, Enter or Space opens it (Activated), a dotted
// frame shows that it has the focus, and assistive tools see a link named by its text that they
// can press. A click stays with whoever watches its mouse events.
class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

 signals:
  void Activated(QWidget* sender);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace klonyx
