// SPDX-License-Identifier: MIT
// Runs a search through the real main window (offscreen works) and reports how long it took and the
// longest gap between two passes of the event loop meanwhile, i.e. how long the window could not
// repaint or answer input.
//
//   klonyx-window-bench [--subfolders] [--extensions] [--reverse] FOLDER
#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <string_view>

#include "main_window/tform1.h"
#include "platform/qt/application.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  klonyx::TApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Klonyx"));
  FakeDesktop desktop;  // answers the folder browser and the message boxes
  TempDir program_folder;
  TForm1 form;
  form.ProgramFolder = program_folder.Folder();
  form.show();

  QString folder;
  for (int at = 1; at < argc; ++at) {
    const std::string_view argument = argv[at];
    if (argument == "--subfolders") {
      form.CheckBox1->setChecked(true);
    } else if (argument == "--extensions") {
      form.CheckBox3->setChecked(true);
    } else if (argument == "--reverse") {
      form.CheckBox2->setChecked(true);
    } else {
      folder = QString::fromLocal8Bit(argv[at]);
    }
  }
  if (folder.isEmpty()) {
    std::fprintf(stderr,
                 "usage: klonyx-window-bench [--subfolders] [--extensions] [--reverse] FOLDER\n");
    return 2;
  }
  desktop.folder_answers.push_back(folder);
  form.BitBtn1Click();

  // A zero-interval timer fires once per pass of the event loop.
  QElapsedTimer since_pass;
  qint64 longest_gap_ms = 0;
  long passes = 0;
  QTimer pass_probe;
  pass_probe.setInterval(0);
  QObject::connect(&pass_probe, &QTimer::timeout, [&] {
    longest_gap_ms = std::max(longest_gap_ms, since_pass.restart());
    ++passes;
  });

  QElapsedTimer search_time;
  search_time.start();
  since_pass.start();
  pass_probe.start();
  form.BitBtn2Click();
  pass_probe.stop();
  const double seconds = search_time.nsecsElapsed() / 1e9;
  longest_gap_ms = std::max(longest_gap_ms, since_pass.elapsed());

  std::fprintf(
      stderr, "window search: %.3f s, %d groups, %ld event-loop passes, longest gap %lld ms\n",
      seconds, form.ListBox1->Items().Count(), passes, static_cast<long long>(longest_gap_ms));
  return 0;
}
