// SPDX-License-Identifier: MIT
#include "menu_hot_keys.h"

#include <QAction>
#include <QMenu>

namespace klonyx {

namespace {

// Explicit ranges, because QChar's own letter test would also accept letters such as "ń".
bool QualifiesAsHotKey(QChar character) {
  const char16_t code = character.unicode();
  return (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') ||
         (code >= u'0' && code <= u'9');
}

}  // namespace

// With `taken` holding "U", "Usuń" skips its U, becomes "U&suń" and leaves `taken` as "US".
QString WithAutomaticHotKey(const QString& caption, QString& taken) {
  QString marked;
  bool marking = true;
  for (const QChar character : caption) {
    if (marking && QualifiesAsHotKey(character) && !taken.contains(character.toUpper())) {
      taken += character.toUpper();
      marked += u'&';
      marking = false;
    }
    marked += character;
    if (character == u'&') marked += u'&';
  }
  return marked;
}

// Expects plain captions: a second pass would double the marks set by the first. Earlier items
// choose first, since all share one `taken`.
void GiveAutomaticHotKeys(QMenu* menu) {
  QString taken;
  for (QAction* item : menu->actions()) {
    if (!item->isSeparator()) item->setText(WithAutomaticHotKey(item->text(), taken));
  }
}

}  // namespace klonyx
