// SPDX-License-Identifier: MIT
#include "link_label.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>

namespace klonyx {

namespace {

// What assistive tools see of a LinkLabel: a link, named by its text, whose press opens it.
class AccessibleLink : public QAccessibleWidget {
 public:
  explicit AccessibleLink(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return static_cast<const QLabel*>(widget())->text();
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.linked = true;
    return state;
  }

  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action == pressAction()) {
      auto* link = static_cast<LinkLabel*>(widget());
      emit link->Activated(link);
      return;
    }
    QAccessibleWidget::doAction(action);
  }
};

QAccessibleInterface* AccessibleLinkFactory(const QString& class_name, QObject* object) {
  if (class_name != QLatin1String(LinkLabel::staticMetaObject.className())) return nullptr;
  auto* link = qobject_cast<LinkLabel*>(object);
  return link != nullptr ? new AccessibleLink(link) : nullptr;
}

bool IsActivationKey(const QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (modifiers != Qt::NoModifier || event->isAutoRepeat()) return false;
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
         event->key() == Qt::Key_Space;
}

}  // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  static const bool factory_installed = [] {
    QAccessible::installFactory(AccessibleLinkFactory);
    return true;
  }();
  (void)factory_installed;
  // Reached by Tab only: a click opens the link and leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  if (IsActivationKey(event)) {
    emit Activated(this);
    return;
  }
  QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  // Drawn here rather than by the style, which draws a label no focus frame.
  QPainter painter(this);
  QPen dotted(palette().color(QPalette::WindowText), 0);
  dotted.setDashPattern({1, 1});
  painter.setPen(dotted);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace klonyx
