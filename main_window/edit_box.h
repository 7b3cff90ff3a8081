// SPDX-License-Identifier: MIT
#pragma once

#include <QLineEdit>
#include <string>

#include "platform/qt/file_names.h"

namespace klonyx {

// The folder box: shows a folder and keeps it, byte for byte as the file system names it, as its
// hint (also shown as the tooltip). Read-only: the folder comes from the folder browser.
class TEdit : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;

  const std::string& Hint() const { return hint_; }
  void SetHint(std::string hint) {
    hint_ = std::move(hint);
    // Escaped and marked as rich text, so a folder named like markup is shown as it is named.
    setToolTip(QStringLiteral("<qt>%1</qt>").arg(klonyx::DisplayName(hint_).toHtmlEscaped()));
    // Assistive tools read the tooltip as it is written, markup and all.
    setAccessibleDescription(klonyx::DisplayName(hint_));
  }

 private:
  std::string hint_;
};

}  // namespace klonyx
