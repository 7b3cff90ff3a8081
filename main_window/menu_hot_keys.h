// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QMenu;

namespace klonyx {

// `caption` with its hot key marked ("U&suń"): the first letter or digit of the caption that is
// not yet in `taken` (compared without case), which then takes it. Only the letters and digits a
// key types without AltGr qualify; a caption with none left keeps no mark. A "&" of the caption
// itself is doubled, so it shows as it is.
QString WithAutomaticHotKey(const QString& caption, QString& taken);

// Gives every item of `menu` its automatic hot key, in menu order, as the menus of the original
// platform get theirs: pressing the underlined letter in the open menu runs the item.
void GiveAutomaticHotKeys(QMenu* menu);

}  // namespace klonyx
