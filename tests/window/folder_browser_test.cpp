// SPDX-License-Identifier: MIT
// The real folder browser, offscreen, in a home of the test's own: choosing a folder through it
// leaves nothing behind in the user's home and reads nothing from it.
#include <stdlib.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>
#include <map>

#include "window_fixture.h"

using namespace klonyx;

namespace {

// Every file and folder under `root`, with the content of each file.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(entry.path(), root).string();
    entries[relative] = entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : "<dir>";
  }
  return entries;
}

QStringList Names(const std::map<std::string, std::string>& entries) {
  QStringList names;
  for (const auto& [name, content] : entries) names << QString::fromStdString(name);
  return names;
}

// The home, configuration, cache, data and runtime folders of this process, all in one temporary
// folder made before the application object reads any of them.
struct PrivateHome {
  TempDir root;
  PrivateHome() {
    const std::string home = root.Mkdir("home");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + ".cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + ".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home + ".local/state").c_str(), 1);
    const std::string runtime = root.Mkdir("runtime");
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Qt's own browser, whatever desktop the tests were started from.
    ::unsetenv("QT_QPA_PLATFORMTHEME");
  }
  std::filesystem::path Home() const { return root.Path("home"); }
};

PrivateHome* private_home = nullptr;

}  // namespace

class FolderBrowserTest : public QObject {
  Q_OBJECT

 private slots:
  // A configuration Qt's browser would read, as another Qt program leaves it: a folder in the
  // browser's sidebar that is not this program's.
  void choosingAFolderLeavesTheHomeAsItWas_data() {
    QTest::addColumn<bool>("other_settings");
    QTest::addColumn<bool>("accept");
    QTest::newRow("empty home, folder chosen") << false << true;
    QTest::newRow("empty home, cancelled") << false << false;
    QTest::newRow("another program's settings, folder chosen") << true << true;
  }

  void choosingAFolderLeavesTheHomeAsItWas() {
    QFETCH(bool, other_settings);
    QFETCH(bool, accept);
    const std::filesystem::path home = private_home->Home();
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    TempDir elsewhere;
    QString foreign_folder = QString::fromStdString(elsewhere.Mkdir("foreign"));
    foreign_folder.chop(1);
    if (other_settings) {
      std::filesystem::create_directories(home / ".config");
      const QString url = QUrl::fromLocalFile(foreign_folder).toString();
      private_home->root.Write(
          "home/.config/QtProject.conf",
          QStringLiteral("[FileDialog]\nshortcuts=%1\nsidebarWidth=90\n").arg(url).toStdString());
    }
    const auto before = Snapshot(home);

    WindowFixture f;  // its fake desktop goes: the window talks to the real one
    klonyx::Desktop* fake = klonyx::Desktop::Install(nullptr);
    const std::string chosen = f.tree.Mkdir("chosen");
    QList<QUrl> sidebar;
    bool typed = false;
    QTimer watcher;  // runs inside the browser's own loop
    connect(&watcher, &QTimer::timeout, this, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || typed) return;
      typed = true;
      sidebar = dialog->sidebarUrls();
      if (!accept) {
        dialog->reject();
        return;
      }
      auto* name_box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (name_box == nullptr) {
        dialog->reject();
        return;
      }
      // Set whole: typed key by key, the name box's completer would take the Return.
      name_box->setText(QString::fromStdString(chosen));
      QTest::keyClick(name_box, Qt::Key_Return);
    });
    watcher.start(10);
    f.form->BitBtn1->click();
    watcher.stop();
    klonyx::Desktop::Install(fake);

    QVERIFY(typed);
    QCOMPARE(QString::fromStdString(f.form->Edit1->Hint()),
             accept ? QString::fromStdString(chosen) : QString());
    QVERIFY(!sidebar.isEmpty());
    QVERIFY(!sidebar.contains(QUrl::fromLocalFile(foreign_folder)));
    const auto after = Snapshot(home);
    QCOMPARE(Names(after), Names(before));
    QVERIFY(after == before);
  }
};

int main(int argc, char** argv) {
  PrivateHome home;
  private_home = &home;
  klonyx::TApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Klonyx"));
  FolderBrowserTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "folder_browser_test.moc"
