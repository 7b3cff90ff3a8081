// SPDX-License-Identifier: MIT
// The entry: the command line, the application object, the main window and the message loop.
// Exits with 0 once the window closes, and with 2 on an argument it does not take.
#include <unistd.h>

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>

#include <cstdio>

#include "app/command_line.h"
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

// Prints the help or the version, or the usage for a misuse, and gives the exit status; -1 when
// the window is to open. Runs before the application object, which needs a display.
int AnswerCommandLine(int argc, char** argv) {
  using Request = klonyx::CommandLine::Request;
  const klonyx::CommandLine command_line =
      klonyx::ReadCommandLine({argv + 1, static_cast<size_t>(argc - 1)});
  switch (command_line.request) {
    case Request::kShowHelp:
      std::fputs(klonyx::UsageText().c_str(), stdout);
      return 0;
    case Request::kShowVersion:
      std::fputs(klonyx::VersionText().c_str(), stdout);
      return 0;
    case Request::kMisuse:
      std::fputs(klonyx::MisuseText(command_line).c_str(), stderr);
      return 2;
    case Request::kOpenWindow:
      break;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = AnswerCommandLine(argc, argv); status >= 0) return status;
  const int end_requests = klonyx::CatchEndRequests();
  klonyx::RaiseOpenFileLimit();  // large groups are read with their files held open
  klonyx::ReturnLargeBlocksToTheSystem();
  klonyx::KeepThreadHeapsFew();
  klonyx::TApplication application(argc, argv);
  // Qt takes its own options out of argv; one it left there is not an option it knows.
  if (argc > 1) {
    std::fputs(klonyx::MisuseText({klonyx::CommandLine::Request::kMisuse, argv[1]}).c_str(),
               stderr);
    return 2;
  }
  try {
    QApplication::setApplicationName(QStringLiteral("Klonyx"));
    QApplication::setApplicationVersion(QStringLiteral(KLONYX_VERSION));
    QGuiApplication::setDesktopFileName(
        QStringLiteral("klonyx"));  // ties the window to its menu entry
    QApplication::setWindowIcon(ApplicationIcon());
    InstallPolishTranslation(application);
    // A request to end closes the windows as the user would: a command running finishes first,
    // an erase in flight included, then the program ends. One that comes while the window is
    // being made (a message at start) ends the program once it is made.
    bool end_requested = false;
    QSocketNotifier ends(end_requests, QSocketNotifier::Read);
    ends.setEnabled(end_requests >= 0);
    QObject::connect(&ends, &QSocketNotifier::activated, [end_requests, &end_requested] {
      char numbers[64];
      while (::read(end_requests, numbers, sizeof numbers) > 0) {
      }
      end_requested = true;
      QApplication::closeAllWindows();
    });
    klonyx::TForm1 form;
    if (end_requested) return 0;
    form.show();
    QApplication::exec();
  } catch (...) {
    klonyx::TApplication::ShowCurrentException();
  }
  return 0;
}
