// SPDX-License-Identifier: MIT
// The entry: the application object, the main window and the message loop. Always exits with 0.
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "main_window/tform1.h"
#include "platform/qt/application.h"
#include "resources/version.h"

namespace {

// Qt's own dialogs and buttons speak Polish like the rest of the window.
void InstallPolishTranslation(QApplication& application) {
  auto* translator = new QTranslator(&application);
  if (translator->load(QLocale(QLocale::Polish), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(translator);
  }
}

}  // namespace

int main(int argc, char** argv) {
  klonyx::TApplication application(argc, argv);
  try {
    QApplication::setApplicationName(QStringLiteral("Klonyx"));
    QApplication::setApplicationVersion(QStringLiteral(KLONYX_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/klonyx.svg")));
    InstallPolishTranslation(application);
    TForm1 form;
    form.show();
    QApplication::exec();
  } catch (...) {
    klonyx::TApplication::ShowCurrentException();
  }
  return 0;
}
