// SPDX-License-Identifier: MIT
// The main window on a real Wayland compositor (tests/e2e/wayland_test.sh starts a headless
// weston for it): a search shows its group, a context menu opens as a popup of the window and runs
// its item, and the about box shows over the window and closes. Input is Qt's own, sent to the
// window; the compositor maps the surfaces, places the popups and draws. With
// KLONYX_SCREENSHOT_DIR set, weston-screenshooter takes a picture of each step there.
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QTimer>

#include "aboutformex/aboutformex.h"
#include "window_fixture.h"

using namespace klonyx;

namespace {

// Lets the compositor draw what was shown, then takes a picture of the whole output.
void Screenshot(const QString& name) {
  const QString folder = qEnvironmentVariable("KLONYX_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QTest::qWait(400);
  QProcess shooter;
  shooter.setWorkingDirectory(folder);
  // It waits for its own frame from the compositor, so the window's loop must keep running.
  shooter.start(QStringLiteral("weston-screenshooter"), {});
  QTRY_VERIFY_WITH_TIMEOUT(shooter.state() == QProcess::NotRunning, 10000);
  QDir dir(folder);
  const QStringList taken = dir.entryList({QStringLiteral("wayland-screenshot-*.png")});
  if (taken.isEmpty()) {
    qWarning("weston-screenshooter took no picture: %s", shooter.readAllStandardError().data());
    return;
  }
  static int number = 0;
  dir.rename(taken.first(), QStringLiteral("%1-%2.png").arg(++number, 2, 10, QChar('0')).arg(name));
}

// A tree of one group (a1 and its copy a2) and a file of its own.
void SearchOneGroup(WindowFixture& f) {
  f.tree.Write("a1.txt", std::string(1800, 'a'));
  f.tree.Write("a2.txt", std::string(1800, 'a'));
  f.tree.Write("b.txt", "other");
  f.ChooseTree();
  f.Search();
}

}  // namespace

class WaylandWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland")); }

  void aSearchShowsItsGroup() {
    WindowFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    SearchOneGroup(f);
    QCOMPARE(f.desktop.messages, QStringList({"Zakończono wyszukiwanie powtórek"}));
    QCOMPARE(f.Sources().size(), size_t(1));
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    QCOMPARE(f.Shown().size(), size_t(1));
    QVERIFY(QString::fromStdString(f.Shown()[0]).contains(QStringLiteral("a2.txt")));
    Screenshot(QStringLiteral("results"));
  }

  void aContextMenuOpensAsAPopupAndRunsItsItem() {
    WindowFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    SearchOneGroup(f);
    TListBox* list = f.form->ListBox1;
    const QPoint row = list->visualRect(list->model()->index(0, 0)).center();
    // The right button selects the row; the menu comes with the context-menu event that the
    // window system sends for it.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, row);
    QContextMenuEvent request(QContextMenuEvent::Mouse, row, list->viewport()->mapToGlobal(row));
    QCoreApplication::sendEvent(list->viewport(), &request);
    QMenu* menu = f.form->PopupMenu1;
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // A popup of the window, not a window of its own: the compositor needs its parent to place it.
    QCOMPARE(menu->windowHandle()->transientParent(), f.form->windowHandle());
    Screenshot(QStringLiteral("context-menu"));
    const QRect open_item = menu->actionGeometry(f.form->Otwrzplik2);
    QTest::mouseClick(menu, Qt::LeftButton, {}, open_item.center());
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(f.desktop.opened.size(), 1);
    QVERIFY(f.desktop.opened[0].toLocalFile().endsWith(QStringLiteral("a1.txt")));
  }

  void theAboutBoxShowsOverTheWindowAndClosesOnAClick() {
    WindowFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    bool exposed = false;
    QTimer::singleShot(0, this, [&] {
      exposed = QTest::qWaitForWindowExposed(Form2);
      if (exposed) Screenshot(QStringLiteral("about-box"));
      if (Form2 != nullptr) QTest::mouseClick(Form2->Panel1, Qt::LeftButton, {}, {5, 5});
    });
    f.form->BitBtn3->click();  // returns once the box has closed
    QVERIFY(exposed);
    QCOMPARE(Form2, nullptr);
    QVERIFY(f.form->isVisible());
  }
};

KLONYX_WINDOW_TEST_MAIN(WaylandWindowTest)
#include "wayland_window_test.moc"
