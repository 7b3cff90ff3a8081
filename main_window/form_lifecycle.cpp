// SPDX-License-Identifier: MIT
// Creation and closing of the main window.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include "platform/paths.h"
#include "search/group_files.h"
#include "tform1.h"

void TForm1::FormCreate() {
  SearchFolder.clear();
  ProgramFolder = klonyx::ExtractFilePath(
      QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
  setMinimumWidth(width());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TForm1::FormClose() {
  SetSearchInputsEnabled(false);  // the window repaints while its group files go, takes no input
  DeleteGroupFiles(ProgramFolder, [this] { ProcessMessages(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}
