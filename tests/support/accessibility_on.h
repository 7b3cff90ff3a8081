// SPDX-License-Identifier: MIT
#pragma once

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAccessible>

// Switches Qt's accessibility on as a screen reader's bridge does when it starts to listen, and
// hands every accessibility event to `handler` in place of a bus. Without it, as offscreen, Qt
// sends the events that need an active listener (a list's focused row) to no one.
inline bool ListenAsAssistiveTool(QAccessible::UpdateHandler handler) {
  QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
  if (integration == nullptr || integration->accessibility() == nullptr) return false;
  QAccessible::installUpdateHandler(handler);
  integration->accessibility()->setActive(true);
  return QAccessible::isActive();
}
