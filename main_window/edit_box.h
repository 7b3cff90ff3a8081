// SPDX-License-Identifier: MIT
#pragma once

#include <QFile>
#include <QLineEdit>
#include <string>

// The folder box: shows a folder and keeps it, byte for byte as the file system names it, as its
// hint (also shown as the tooltip). Read-only: the folder comes from the folder browser.
class TEdit : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;

  const std::string& Hint() const { return hint_; }
  void SetHint(std::string hint) {
    hint_ = std::move(hint);
    setToolTip(QFile::decodeName(QByteArray::fromStdString(hint_)));
  }

 private:
  std::string hint_;
};
