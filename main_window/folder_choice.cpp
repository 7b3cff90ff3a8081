// SPDX-License-Identifier: MIT
// Choosing the folder to search, and the about box.
#include <QFile>

#include "aboutformex/aboutformex.h"
#include "platform/qt/desktop.h"
#include "tform1.h"

void TForm1::BitBtn1Click() {
  const std::optional<QString> chosen = klonyx::Desktop::Current().BrowseForFolder(
      this, QStringLiteral("Wybierz katalog"), Edit1->text());
  if (!chosen) return;
  std::string folder = QFile::encodeName(*chosen).toStdString();
  // The root already ends in '/'; every other folder gets one.
  if (!folder.ends_with('/')) folder += '/';
  Edit1->setText(QFile::decodeName(QByteArray::fromStdString(folder)));
  Edit1->SetHint(folder);
  SearchFolder = Edit1->Hint();
}

void TForm1::BitBtn3Click() {
  ShowAboutBox(this);
}
