// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

class QWidget;

namespace klonyx {

// Everything the program hands to the desktop: message boxes, the folder browser and the shell.
// The program uses the real one; tests install their own to answer and record the calls.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // The program's own message: caption "Informacja", information icon, OK, owned by `owner`.
  virtual void ShowMessage(QWidget* owner, const QString& text) = 0;
  // The standard exception display: caption "Klonyx", error icon, OK. `text` is shown as given.
  virtual void ShowError(const QString& text) = 0;
  // A modal folder browser; the chosen folder's path, or nothing when cancelled.
  virtual std::optional<QString> BrowseForFolder(QWidget* owner, const QString& prompt,
                                                 const QString& initial_folder) = 0;
  // Opens a file, a mail link or a web address with the program the desktop associates with it.
  // The result is not reported.
  virtual void Open(const QUrl& url) = 0;

  static Desktop& Current();
  // Makes `desktop` current (nullptr: the real one); returns the previous one. Not owned.
  static Desktop* Install(Desktop* desktop);
};

// The message of an exception as the exception display shows it: a full stop appended when the
// message is not empty and its last character sorts after '.'.
QString ExceptionDisplayText(const QString& message);

}  // namespace klonyx
