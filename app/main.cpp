// SPDX-License-Identifier: MIT
// The entry: the application object, the main window and the message loop. Always exits with 0.
#include <unistd.h>

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>

#include "main_window/tform1.h"
#include "platform/end_requests.h"
#include "platform/file_system.h"
#include "platform/memory.h"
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

// The icon drawn for 16, 32 and 48 pixels, and scaled from its drawing for any other size.
QIcon ApplicationIcon() {
  QIcon icon(QStringLiteral(":/icons/klonyx.svg"));
  for (const int size : {16, 32, 48}) {
    icon.addFile(QStringLiteral(":/icons/klonyx-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace

int main(int argc, char** argv) {
  const int end_requests = klonyx::CatchEndRequests();
  klonyx::RaiseOpenFileLimit();  // large groups are read with their files held open
  klonyx::ReturnLargeBlocksToTheSystem();
  klonyx::KeepThreadHeapsFew();
  klonyx::TApplication application(argc, argv);
  try {
    QApplication::setApplicationName(QStringLiteral("Klonyx"));
    QApplication::setApplicationVersion(QStringLiteral(KLONYX_VERSION));
    QGuiApplication::setDesktopFileName(
        QStringLiteral("klonyx"));  // ties the window to its menu entry
    QApplication::setWindowIcon(ApplicationIcon());
    InstallPolishTranslation(application);
    klonyx::TForm1 form;
    form.show();
    // A request to end closes the window as the user would: a command running finishes first,
    // an erase in flight included, then the program ends.
    QSocketNotifier ends(end_requests, QSocketNotifier::Read);
    ends.setEnabled(end_requests >= 0);
    QObject::connect(&ends, &QSocketNotifier::activated, [end_requests] {
      char numbers[64];
      while (::read(end_requests, numbers, sizeof numbers) > 0) {
      }
      QApplication::closeAllWindows();
    });
    QApplication::exec();
  } catch (...) {
    klonyx::TApplication::ShowCurrentException();
  }
  return 0;
}
