// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

#include "link_label.h"

class QFrame;
class QLabel;

namespace klonyx {

// The about box: name and version, author, a mail link and a link to the web page, on a frameless,
// partly see-through window centred on the screen. A click on a link hands it to the desktop and
// leaves the box open; a click anywhere else closes it, and so does Escape. Tab moves between the
// two links, and Enter or Space opens the one that has the focus.
class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* owner = nullptr);

  // Controls, under the names the handlers and the tests use. Panel1 fills the window; the labels
  // lie on it from top to bottom: name and version, "Autor programu :", the author, the mail link,
  // "Opis programu :", the web link, the licence notice.
  QFrame* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  LinkLabel* Label4 = nullptr;
  QLabel* Label7 = nullptr;
  LinkLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;

  // Closes the box: a click on the window, the panel or a label that is not a link.
  void FormClick();
  // Hands the mail link to the desktop; the box stays open.
  void Label4Click();
  // Hands the web page's address to the desktop; the box stays open.
  void Label5Click();
  // The pointer entered or left a link (Label4 or Label5, given as `sender`): underlines it, or
  // makes it plain again.
  void Label4MouseEnter(QWidget* sender);
  void Label4MouseLeave(QWidget* sender);

 private:
  void BuildForm();
};

// The about box while it is shown, nullptr otherwise.
extern TForm2* Form2;

// Shows a new about box modally over `owner` (which takes no input meanwhile) and destroys it as
// soon as it closes, so every showing starts afresh.
void ShowAboutBox(QWidget* owner);

}  // namespace klonyx
