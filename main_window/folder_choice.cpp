// SPDX-License-Identifier: MIT
// Choosing the folder to search, and the about box.
#include <QFile>

#include "aboutformex/aboutformex.h"
#include "platform/qt/desktop.h"
#include "platform/qt/file_names.h"
#include "tform1.h"

namespace klonyx {

void TForm1::BitBtn1Click() {
  // The folder box shows a display form; the browser is handed the folder itself.
  const std::optional<QString> chosen = klonyx::Desktop::Current().BrowseForFolder(
      this, QStringLiteral("Wybierz katalog"),
      QFile::decodeName(QByteArray::fromStdString(Edit1->Hint())));
  if (!chosen) return;
  std::string folder = klonyx::FolderPathBytes(*chosen);
  // The root already ends in '/'; every other folder gets one.
  if (!folder.ends_with('/')) folder += '/';
  Edit1->setText(klonyx::DisplayName(folder));
  Edit1->SetHint(folder);
  SearchFolder = Edit1->Hint();
}

void TForm1::BitBtn3Click() {
  ShowAboutBox(this);
}

}  // namespace klonyx
