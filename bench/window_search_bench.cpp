// SPDX-License-Identifier: MIT
// Runs a search through the real main window (offscreen works) and reports how long it took and the
// longest gap between two passes of the event loop meanwhile, i.e. how long the window could not
// repaint or answer input; then the same for closing the window, which deletes the group files.
//
//   klonyx-window-bench [--subfolders] [--extensions] [--reverse] [--group-files N] [--delete-all]
//                       FOLDER
//
// --group-files N: the program folder first holds N group files, as a previous search leaves them,
// for the search to delete.
// --delete-all: after the search, "Usuń powtórki wszystkich plików" erases every duplicate it found
// (the folder loses them: run it on a copy).
// The program folder is made in the temporary folder ($TMPDIR, else /tmp).
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <functional>
#include <string_view>

#include "leftover_group_files.h"
#include "main_window/tform1.h"
#include "options.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/qt/application.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

using namespace klonyx;

namespace {

// Runs `command` and reports its time and the longest gap between two passes of the event loop.
void Measure(const char* what, const std::function<void()>& command, const TForm1& form) {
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

  QElapsedTimer took;
  took.start();
  since_pass.start();
  pass_probe.start();
  command();
  pass_probe.stop();
  const double seconds = static_cast<double>(took.nsecsElapsed()) / 1e9;
  longest_gap_ms = std::max(longest_gap_ms, since_pass.elapsed());
  std::fprintf(stderr, "window %s: %.3f s, %d groups, %ld event-loop passes, longest gap %lld ms\n",
               what, seconds, form.ListBox1->Items().Count(), passes,
               static_cast<long long>(longest_gap_ms));
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does: large groups are read held open, large blocks go back to the system.
  klonyx::RaiseOpenFileLimit();
  klonyx::ReturnLargeBlocksToTheSystem();
  klonyx::KeepThreadHeapsFew();
  klonyx::TApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Klonyx"));
  FakeDesktop desktop;  // answers the folder browser and the message boxes
  TempDir program_folder;
  TForm1 form;
  form.ProgramFolder = program_folder.Folder();
  form.show();

  // Qt has taken its own options out of argv by now.
  QString folder;
  long group_files = 0;
  bool delete_all = false;
  enum { kGroupFiles = 256, kDeleteAll };
  static const option kOptions[] = {{"subfolders", no_argument, nullptr, 's'},
                                    {"extensions", no_argument, nullptr, 'e'},
                                    {"reverse", no_argument, nullptr, 'r'},
                                    {"group-files", required_argument, nullptr, kGroupFiles},
                                    {"delete-all", no_argument, nullptr, kDeleteAll},
                                    {nullptr, 0, nullptr, 0}};
  bool understood = true;
  for (int choice;
       understood && (choice = ::getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
    if (choice == 's') {
      form.CheckBox1->setChecked(true);
    } else if (choice == 'e') {
      form.CheckBox3->setChecked(true);
    } else if (choice == 'r') {
      form.CheckBox2->setChecked(true);
    } else if (choice == kDeleteAll) {
      delete_all = true;
    } else {
      understood = choice == kGroupFiles && ParseNumber("klonyx-window-bench", "--group-files",
                                                        optarg, 0, INT_MAX, group_files);
    }
  }
  if (understood && optind + 1 == argc) folder = QString::fromLocal8Bit(argv[optind]);
  if (folder.isEmpty()) {
    std::fprintf(stderr,
                 "usage: klonyx-window-bench [--subfolders] [--extensions] [--reverse] "
                 "[--group-files N] [--delete-all] FOLDER\n");
    return 2;
  }
  desktop.folder_answers.push_back(folder);
  form.BitBtn1Click();

  if (!WriteLeftoverGroupFiles(program_folder.Folder(), group_files)) {
    std::perror("klonyx-window-bench: group files");
    return 1;
  }
  // The window shows what a command throws and goes on; here it ends the run, with its text.
  try {
    Measure(
        "search", [&] { form.BitBtn2Click(); }, form);
    if (delete_all) {
      Measure(
          "delete all", [&] { form.Usupowtrkiwszystkichplikw1Click(); }, form);
      std::fprintf(stderr, "window delete all: %zu messages, %zu errors\n",
                   static_cast<std::size_t>(desktop.messages.size()),
                   static_cast<std::size_t>(desktop.errors.size()));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "klonyx-window-bench: %s\n", error.what());
    form.close();
    return 1;
  }
  Measure(
      "close", [&] { form.close(); }, form);
  return 0;
}
