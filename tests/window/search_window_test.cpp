// SPDX-License-Identifier: MIT
// The search command through the window: its results, the state of the controls, its errors.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <set>

#include "aboutformex/aboutformex.h"
#include "search/records.h"
#include "window_fixture.h"

using namespace klonyx;

namespace {

std::string Bytes(size_t size, char fill = 'x') {
  return std::string(size, fill);
}

std::string WithByte(std::string text, size_t position, char byte) {
  text[position] = byte;
  return text;
}

// Each group as its members' names relative to the tree, sorted, then the duplicate count:
// "a b [1]".
QStringList Groups(const WindowFixture& f) {
  QStringList groups;
  const size_t prefix = f.tree.Folder().size();
  for (const std::string& source : f.Sources()) {
    klonyx::TStringList duplicates;
    duplicates.LoadFromFile(GroupFileName(f.form->ProgramFolder, RecordGroupId(source)));
    QStringList members = {QString::fromStdString(RecordPath(source).substr(prefix))};
    for (const std::string_view duplicate : duplicates.Items()) {
      members << QString::fromStdString(RecordPath(duplicate).substr(prefix));
    }
    members.sort();
    groups << members.join(' ') + " [" + QString::fromStdString(GetTagValue(source, "<i>")) + "]";
  }
  groups.sort();
  return groups;
}

// Calls `on_paint` as each paint event reaches the watched widget, before it paints.
class PaintWatcher : public QObject {
 public:
  PaintWatcher(QWidget* widget, std::function<void()> on_paint) : on_paint_(std::move(on_paint)) {
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) on_paint_();
    return false;
  }

 private:
  std::function<void()> on_paint_;
};

}  // namespace

class SearchWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void withoutFolderSaysSoAndChangesNothing() {
    WindowFixture f;
    f.form->ListBox1->Items().Add("<id>0</id><n>/kept</n><r>1</r><i>1</i>");
    f.program_dir.Write("0.dgrp", "kept");
    f.Search();
    QCOMPARE(f.desktop.messages, QStringList({"Brak wybranego katalogu"}));
    QCOMPARE(f.desktop.message_owners.first(), f.form.get());
    QCOMPARE(f.Sources().size(), size_t(1));
    QVERIFY(f.GroupFileExists(0));
  }

  void findsTheGroupsOfTheseTrees_data() {
    QTest::addColumn<QStringList>("files");  // "name=content"
    QTest::addColumn<bool>("extensions");
    QTest::addColumn<QStringList>("groups");
    const QString k1 = QString::fromStdString(Bytes(1500));
    const QString after1024 = QString::fromStdString(WithByte(Bytes(1500), 1200, 'y'));
    const QString last = QString::fromStdString(WithByte(Bytes(2048), 2047, 'y'));
    QTest::newRow("empty folder") << QStringList() << false << QStringList();
    QTest::newRow("two empty files")
        << QStringList({"a=", "b="}) << false << QStringList({"a b [1]"});
    QTest::newRow("differs after first block")
        << QStringList({"a=" + k1, "b=" + after1024}) << false << QStringList();
    QTest::newRow("differs in last byte")
        << QStringList({"a=" + QString::fromStdString(Bytes(2048)), "b=" + last}) << false
        << QStringList();
    QTest::newRow("exactly one block") << QStringList({"a=" + QString::fromStdString(Bytes(1024)),
                                                       "b=" + QString::fromStdString(Bytes(1024))})
                                       << false << QStringList({"a b [1]"});
    QTest::newRow("extension case differs")
        << QStringList({"a.txt=same", "b.TXT=same"}) << true << QStringList();
    QTest::newRow("equal extensions")
        << QStringList({"a.txt=same", "b.txt=same"}) << true << QStringList({"a.txt b.txt [1]"});
    QTest::newRow("no dots") << QStringList({"a=same", "b=same"}) << true
                             << QStringList({"a b [1]"});
    QTest::newRow("option off") << QStringList({"a.txt=same", "b.bin=same"}) << false
                                << QStringList({"a.txt b.bin [1]"});
  }

  void findsTheGroupsOfTheseTrees() {
    QFETCH(QStringList, files);
    QFETCH(bool, extensions);
    QFETCH(QStringList, groups);
    WindowFixture f;
    for (const QString& file : files) {
      const qsizetype eq = file.indexOf('=');
      f.tree.Write(file.left(eq).toStdString(), file.mid(eq + 1).toStdString());
    }
    f.ChooseTree();
    f.form->CheckBox3->setChecked(extensions);
    f.Search();
    QCOMPARE(Groups(f), groups);
    QCOMPARE(f.desktop.messages, QStringList({"Zakończono wyszukiwanie powtórek"}));
    QVERIFY(f.Shown().empty());
    QCOMPARE(f.form->ListBox1->SelCount(), 0);
  }

  void sourceIsFirstByNameAndReverseMakesItTheLast() {
    for (const bool reverse : {false, true}) {
      WindowFixture f;
      // Made in an order of their own; listed by name.
      for (const char* name : {"x", "C", "a", "b"})
        f.tree.Write(name, name[0] == 'x' ? "o" : "same");
      f.ChooseTree();
      f.form->CheckBox2->setChecked(reverse);
      f.Search();
      QCOMPARE(f.Sources().size(), size_t(1));
      QCOMPARE(GetTagValue(f.Sources()[0], "<i>"), std::string("2"));
      QCOMPARE(GetTagValue(f.Sources()[0], "<id>"), std::string("0"));
      klonyx::TStringList duplicates;
      duplicates.LoadFromFile(GroupFileName(f.form->ProgramFolder, 0));
      QStringList group = {QString::fromStdString(RecordPath(f.Sources()[0]))};
      for (const std::string_view duplicate : duplicates.Items())
        group << QString::fromStdString(RecordPath(duplicate));
      const QString folder = QString::fromStdString(f.tree.Folder());
      const QStringList expected = {folder + "a", folder + "b", folder + "C"};
      const QStringList reversed = {expected[2], expected[1], expected[0]};
      QCOMPARE(group, reverse ? reversed : expected);
    }
  }

  void aFileLockedByAnotherProgramMatchesNothing() {
    WindowFixture f;
    f.tree.Write("a", "same");
    const std::string locked = f.tree.Write("b", "same");
    f.ChooseTree();
    const int holder = ::open(locked.c_str(), O_RDONLY);
    QCOMPARE(::flock(holder, LOCK_EX), 0);
    f.Search();
    QVERIFY(f.Sources().empty());
    ::close(holder);
    f.Search();
    QCOMPARE(f.Sources().size(), size_t(1));
  }

  void twoNamesOfOneFileNeverMatch() {
    WindowFixture f;
    const std::string original = f.tree.Write("data/a", "same");
    QCOMPARE(::link(original.c_str(), f.tree.Path("hard").c_str()), 0);
    QCOMPARE(::symlink(original.c_str(), f.tree.Path("soft").c_str()), 0);
    QCOMPARE(::symlink(f.tree.Path("data").c_str(), f.tree.Path("linked").c_str()), 0);
    f.ChooseTree();
    f.form->CheckBox1->setChecked(true);
    f.Search();
    QVERIFY(f.Sources().empty());
  }

  void inputsAreOffWhileSearchingAndBackAfter() {
    WindowFixture f;
    f.tree.Write("a", "1");
    f.tree.Write("b", "1");
    f.tree.Write("c", "2");
    f.tree.Write("d", "2");
    f.tree.Write("e", "3");
    f.ChooseTree();
    TForm1& form = *f.form;
    QStringList during;
    int maximum = -1;
    connect(&form.ListBox1->Items(), &QAbstractItemModel::rowsInserted, this, [&] {
      during.clear();
      for (QWidget* w : QList<QWidget*>{form.BitBtn1, form.BitBtn2, form.ListBox1, form.ListBox2,
                                        form.Edit1, form.CheckBox1, form.CheckBox3}) {
        if (w->isEnabled()) during << w->objectName();
      }
      if (!form.CheckBox2->isEnabled() || !form.BitBtn3->isEnabled()) during << "locked";
      if (!form.ProgressBar1->isVisibleTo(&form)) during << "no bar";
      maximum = form.ProgressBar1->maximum();
    });
    QSignalSpy steps(form.ProgressBar1, &QProgressBar::valueChanged);
    f.Search();
    QVERIFY(during.isEmpty());
    QCOMPARE(maximum, 5);
    QCOMPARE(f.Sources().size(), size_t(2));
    // Five records: the bar advances four times, then goes back to 0 and hides.
    QCOMPARE(steps.count(), 5);
    QCOMPARE(steps.at(3).at(0).toInt(), 4);
    QCOMPARE(form.ProgressBar1->value(), 0);
    QVERIFY(!form.ProgressBar1->isVisibleTo(&form));
    for (QWidget* w : QList<QWidget*>{form.BitBtn1, form.BitBtn2, form.ListBox1, form.ListBox2,
                                      form.Edit1, form.CheckBox1, form.CheckBox3}) {
      QVERIFY(w->isEnabled());
    }
    QVERIFY(form.FileList.Empty() && form.GroupList.Empty());
  }

  void oldGroupFilesGoWithEventsRunningAndInputsOff() {
    // The last search's group files go at the next search and at close; events run meanwhile,
    // but no input can start a search or open a group file that is being deleted.
    const std::function<void(WindowFixture&)> commands[] = {
        [](WindowFixture& f) { f.Search(); }, [](WindowFixture& f) { f.form->close(); }};
    for (const auto& command : commands) {
      WindowFixture f;
      for (int id = 0; id < 50; ++id) f.program_dir.Write(std::to_string(id) + ".dgrp", "old");
      f.ChooseTree();
      f.form->show();
      QTest::qWait(20);  // the window's next chance to run events is taken at once
      long left = -1;
      QStringList enabled;
      QTimer::singleShot(0, f.form.get(), [&] {
        left = std::ranges::count_if(
            std::filesystem::directory_iterator(f.program_dir.Folder()),
            [](const auto& entry) { return entry.path().extension() == ".dgrp"; });
        for (QWidget* w : QList<QWidget*>{f.form->BitBtn1, f.form->BitBtn2, f.form->ListBox1,
                                          f.form->ListBox2, f.form->Edit1}) {
          if (w->isEnabled()) enabled << w->objectName();
        }
      });
      command(f);
      QVERIFY2(left > 0, "events ran only once the group files were gone");
      QCOMPARE(enabled, QStringList());
      QVERIFY(!f.GroupFileExists(0));
    }
  }

  // The old results go before anything else the search does: no old row shows under the running
  // search while the last search's group files go. They go on the search's own thread, which
  // may be done with them before the window's first event runs, so the rows are what is looked at.
  void aNewSearchClearsTheOldRowsAndShowsTheBarBeforeOldGroupFilesGo() {
    WindowFixture f;
    SearchGroups(f, 3, 2);
    f.form->show();
    WindowFixture::ClickRow(f.form->ListBox1, 1);
    QVERIFY(!f.Shown().empty());
    QTest::qWait(20);  // the window's next chance to run events is taken at once
    int sources = -1;
    int shown = -1;
    bool bar = false;
    QTimer::singleShot(0, f.form.get(), [&] {
      sources = f.form->ListBox1->Items().Count();
      shown = f.form->ListBox2->Items().Count();
      bar = f.form->ProgressBar1->isVisibleTo(f.form.get());
    });
    f.Search();
    QCOMPARE(sources, 0);
    QCOMPARE(shown, 0);
    QVERIFY(bar);
    QCOMPARE(f.Sources().size(), size_t(3));
  }

  // The focus never rests on a disabled control, nor falls by accident on the about button while
  // a search runs; once it ends, the results have it.
  void theFocusSkipsDisabledControlsAndEndsOnTheResults() {
    for (const char* start : {"BitBtn2", "ListBox1", "CheckBox2"}) {
      WindowFixture f;
      f.tree.Write("a", "same");
      f.tree.Write("b", "same");
      f.ChooseTree();
      TForm1& form = *f.form;
      form.show();
      QVERIFY(QTest::qWaitForWindowActive(&form));
      QWidget* started = form.findChild<QWidget*>(start);
      started->setFocus();
      QTRY_COMPARE(QApplication::focusWidget(), started);
      QList<QWidget*> focused;
      connect(qApp, &QApplication::focusChanged, this,
              [&](QWidget*, QWidget* now) { focused << now; });
      QWidget* during = nullptr;
      QWidget* at_message = nullptr;
      f.desktop.on_message = [&](const QString&) { at_message = QApplication::focusWidget(); };
      connect(&form.ListBox1->Items(), &QAbstractItemModel::rowsInserted, this,
              [&] { during = QApplication::focusWidget(); });
      QTest::keyClick(form.BitBtn2, Qt::Key_Space);  // pressed as from the keyboard
      disconnect(qApp, &QApplication::focusChanged, this, nullptr);
      QCOMPARE(f.Sources().size(), size_t(1));
      QCOMPARE(f.desktop.messages, QStringList{"Zakończono wyszukiwanie powtórek"});
      // The window itself, where no key acts, unless the focus was on a control that stays on.
      QCOMPARE(during, started == form.ListBox1 || started == form.BitBtn2
                           ? static_cast<QWidget*>(&form)
                           : started);
      QVERIFY(!focused.contains(form.BitBtn3));
      for (QWidget* w : focused) {
        if (w != nullptr && w != form.ListBox1)
          QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
      }
      QCOMPARE(at_message, static_cast<QWidget*>(form.ListBox1));
      QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.ListBox1));
      // Arrows move in the results, Space opens no about box.
      QTest::keyClick(form.ListBox1, Qt::Key_Space);
      QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
  }

  // While a search runs, Space and Return change no option and open nothing, wherever the focus
  // was when it started; the reverse option, still enabled, would flip which copies are sources.
  void keysPressedDuringASearchChangeNothing_data() {
    QTest::addColumn<QString>("start");
    for (const char* start : {"BitBtn2", "ListBox1", "CheckBox3", "Edit1"}) {
      QTest::newRow(start) << start;
    }
  }

  void keysPressedDuringASearchChangeNothing() {
    QFETCH(QString, start);
    WindowFixture f;
    for (const char* name : {"a", "b"}) f.tree.Write(name, "first");
    for (const char* name : {"c", "d"}) f.tree.Write(name, "second");
    f.ChooseTree();
    TForm1& form = *f.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QWidget* started = form.findChild<QWidget*>(start);
    started->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), started);
    AboutBoxesClosed about_boxes;
    int pressed = 0;
    connect(&form.ListBox1->Items(), &QAbstractItemModel::rowsInserted, this, [&] {
      if (pressed++ > 0) return;
      for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) PressKey(&form, key);
    });
    if (started == form.BitBtn2) {
      QTest::keyClick(form.BitBtn2, Qt::Key_Space);
    } else {
      f.Search();
    }
    about_boxes.Stop();
    QVERIFY(pressed > 0);
    QCOMPARE(about_boxes.Count(), 0);
    for (QCheckBox* option : {form.CheckBox1, form.CheckBox3, form.CheckBox2}) {
      QVERIFY2(!option->isChecked(), qPrintable(option->objectName()));
    }
    QCOMPARE(f.desktop.messages, QStringList{"Zakończono wyszukiwanie powtórek"});
    QCOMPARE(f.desktop.browse_prompts.size(), 1);  // the choice of the tree
    QVERIFY(f.desktop.opened.isEmpty());
    QCOMPARE(f.Sources().size(), size_t(2));
    // With the inputs back, the results have the keyboard.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.ListBox1));
  }

  void closingDuringSearchDeletesFilesSoFarAndTheSearchFinishes() {
    WindowFixture f;
    for (int group = 0; group < 3; ++group) {
      for (const char* copy : {"a", "b"}) {
        f.tree.Write(std::to_string(group) + copy, std::string(size_t(group + 1), 'q'));
      }
    }
    f.ChooseTree();
    f.form->show();
    bool closed = false;
    bool gone_at_close = false;
    int rows_at_close = -1;
    connect(&f.form->ListBox1->Items(), &QAbstractItemModel::rowsInserted, this, [&] {
      if (f.form->ListBox1->Items().Count() != 2 || closed) return;
      closed = f.form->close();
      // The close handler has run by the time close returns, while the search still runs.
      gone_at_close = !f.GroupFileExists(0) && !f.GroupFileExists(1);
      rows_at_close = f.form->ListBox1->Items().Count();
    });
    f.Search();
    QVERIFY(closed);
    QVERIFY(gone_at_close);
    QCOMPARE(rows_at_close, 2);
    QVERIFY(!f.form->isVisible());
    QCOMPARE(f.Sources().size(), size_t(3));
    // A source row comes once its group file is saved: both files saved by the second row went
    // with the close. The third group's file is saved while the close runs or after it.
    QVERIFY(!f.GroupFileExists(0) && !f.GroupFileExists(1));
    QCOMPARE(f.desktop.messages, QStringList({"Zakończono wyszukiwanie powtórek"}));
  }

  void theAboutBoxOpensDuringASearchWhichWaitsForIt() {
    WindowFixture f;
    // Enough groups that the search, let go on, would save many more of their files while the
    // box is open.
    for (int group = 0; group < 3000; ++group) {
      for (const char* copy : {"a", "b"}) {
        f.tree.Write(std::to_string(group) + copy, "group " + std::to_string(group));
      }
    }
    f.ChooseTree();
    TForm1& form = *f.form;
    form.show();
    // The user's click on the information button as the first row comes, when the search has
    // long read its options and saves group after group.
    connect(&form.ListBox1->Items(), &QAbstractItemModel::rowsInserted, this, [&] {
      if (form.ListBox1->Items().Count() == 1) {
        QMetaObject::invokeMethod(form.BitBtn3, &QPushButton::click, Qt::QueuedConnection);
      }
    });
    struct Seen {
      long group_files = -1;
      int rows = -1;
      int bar = -1;
    };
    const auto seen_now = [&] {
      return Seen{std::ranges::count_if(
                      std::filesystem::directory_iterator(f.program_dir.Folder()),
                      [](const auto& entry) { return entry.path().extension() == ".dgrp"; }),
                  form.ListBox1->Items().Count(), form.ProgressBar1->value()};
    };
    std::optional<Seen> when_settled;
    std::optional<Seen> when_closing;
    bool search_running = false;
    QElapsedTimer open_for;
    QTimer watcher;  // runs inside whatever event loop is running: the about box's own
    connect(&watcher, &QTimer::timeout, this, [&] {
      if (Form2 == nullptr) return;
      if (!open_for.isValid()) {
        search_running = !form.BitBtn2->isEnabled() && form.ProgressBar1->isVisible();
        open_for.start();
      } else if (open_for.elapsed() >= 50 && !when_settled) {
        // The saves handed over before the box opened have ended by now.
        when_settled = seen_now();
      } else if (open_for.elapsed() >= 150 && !when_closing) {
        when_closing = seen_now();
        Form2->FormClick();
      }
    });
    watcher.start(5);
    f.Search();
    watcher.stop();
    QVERIFY(search_running);
    QVERIFY(when_settled && when_closing);
    // Nothing moved while the box was open: no group file saved, no row, no step.
    QCOMPARE(when_closing->group_files, when_settled->group_files);
    QVERIFY(when_closing->group_files < 3000);
    QCOMPARE(when_closing->rows, when_settled->rows);
    QCOMPARE(when_closing->bar, when_settled->bar);
    QCOMPARE(f.Sources().size(), size_t(3000));  // and the search went on to its end
    QCOMPARE(f.desktop.messages, QStringList({"Zakończono wyszukiwanie powtórek"}));
  }

  // What the search hands over reaches the window in the order it was found: the bar's maximum
  // before any row, the rows in the order of their groups, the steps one by one, and an error
  // after the rows of the groups that came before it.
  void theSearchsRowsStepsAndErrorArriveInTheirOrder() {
    WindowFixture f;
    for (int group = 0; group < 6; ++group) {
      for (const char* copy : {"a", "b"}) {
        f.tree.Write(std::to_string(group) + copy, std::string(size_t(group + 1), 'e'));
      }
    }
    f.ChooseTree();
    // The fourth group's file cannot be made: a folder stands at its name.
    std::filesystem::create_directory(GroupFileName(f.form->ProgramFolder, 3));
    TForm1& form = *f.form;
    form.show();
    QStringList seen;
    const auto searching = [&] { return !form.BitBtn2->isEnabled(); };
    // The bar's maximum as the first step or row comes: set before either, or still the default.
    const auto note = [&](const QString& item) {
      if (seen.isEmpty()) seen << QString("max %1").arg(form.ProgressBar1->maximum());
      seen << item;
    };
    connect(form.ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
      if (searching()) note(QString("step %1").arg(value));
    });
    connect(&form.ListBox1->Items(), &QAbstractItemModel::rowsInserted, this, [&] {
      note(QString("row ") + QString::fromStdString(GetTagValue(f.Sources().back(), "<id>")));
    });
    f.desktop.on_error = [&](const QString&) { seen << "error"; };
    // The click goes through the event loop's exception display as the user's would.
    QTest::mouseClick(form.BitBtn2, Qt::LeftButton);

    QCOMPARE(f.desktop.errors.size(), 1);
    QVERIFY2(f.desktop.errors[0].startsWith("Cannot create file"), qPrintable(f.desktop.errors[0]));
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.first(), QString("max 12"));
    QCOMPARE(seen.last(), QString("error"));
    QStringList rows;
    int last_step = 0;
    for (const QString& item : seen) {
      if (item.startsWith("row ")) rows << item;
      if (!item.startsWith("step ")) continue;
      const int step = item.mid(5).toInt();
      QCOMPARE(step, last_step + 1);
      last_step = step;
    }
    // The failed group's row comes with its error; no later group's row comes at all.
    QCOMPARE(rows, QStringList({"row 0", "row 1", "row 2", "row 3"}));
    QVERIFY(last_step > 0);
    QVERIFY(form.BitBtn2->isEnabled());
  }

  void closingDuringSearchEndsTheProgramOnlyAfterItsMessage() {
    WindowFixture f;
    for (const char* copy : {"a", "b", "c", "d"})
      f.tree.Write(copy, std::string(1, copy[0] < 'c' ? 'x' : 'y'));
    f.ChooseTree();
    f.form->show();
    connect(&f.form->ListBox1->Items(), &QAbstractItemModel::rowsInserted, this,
            [&] { f.form->close(); });
    // The message box runs a modal loop of its own: it must still be able to run then.
    int modal_loop_result = -2;
    f.desktop.on_message = [&](const QString&) {
      QEventLoop modal_loop;
      QTimer::singleShot(0, &modal_loop, [&] { modal_loop.exit(7); });
      modal_loop_result = modal_loop.exec();
    };
    QTimer::singleShot(0, f.form.get(), [&] { f.Search(); });
    const int exit_code = QApplication::exec();  // returns once the program ends
    QCOMPARE(modal_loop_result, 7);
    QCOMPARE(exit_code, 0);
    QCOMPARE(f.desktop.messages, QStringList({"Zakończono wyszukiwanie powtórek"}));
  }

  void aGroupFileThatCannotBeWrittenIsShownAndTheWindowComesBack() {
    WindowFixture f;
    f.tree.Write("a", "same");
    f.tree.Write("b", "same");
    f.ChooseTree();
    f.form->ProgramFolder = f.program_dir.Path("missing/");
    f.form->show();
    // The button's click goes through the event loop's exception display as the user's would.
    QTest::mouseClick(f.form->BitBtn2, Qt::LeftButton);
    QCOMPARE(f.desktop.errors.size(), 1);
    QVERIFY(f.desktop.errors[0].startsWith("Cannot create file \"" +
                                           QString::fromStdString(f.form->ProgramFolder) +
                                           "0.dgrp\". No such file or directory"));
    QVERIFY(f.desktop.messages.isEmpty());
    QCOMPARE(f.Sources().size(), size_t(1));  // appended before the save
    QVERIFY(f.form->BitBtn2->isEnabled() && f.form->ListBox1->isEnabled());
    QVERIFY(!f.form->ProgressBar1->isVisibleTo(f.form.get()));
  }

  void sourceRowsArePaintedAsTheSearchAddsThem() {
    WindowFixture f;
    // Enough groups that the search lets the window paint many times while it adds them.
    for (int group = 0; group < 5000; ++group) {
      for (const char* copy : {"a", "b"}) {
        f.tree.Write(std::to_string(group) + copy, "group " + std::to_string(group));
      }
    }
    f.ChooseTree();
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    TListBox* list = f.form->ListBox1;
    struct Paint {
      int rows_in_list = 0;
      int rows_drawn = 0;
    };
    std::vector<Paint> paints;  // of the source list while the search runs
    PaintWatcher watcher(list->viewport(), [&] {
      if (!f.form->BitBtn2->isEnabled()) paints.push_back({list->Items().Count(), 0});
    });
    // Counts the rows drawn, through the form's own draw handler.
    list->SetOnDrawItem(
        [&](TListBox* control, int index, const QRect& rect, TOwnerDrawState state) {
          if (!f.form->BitBtn2->isEnabled() && !paints.empty()) ++paints.back().rows_drawn;
          f.form->ListBox1DrawItem(control, index, rect, state);
        });
    f.Search();
    QCOMPARE(f.Sources().size(), size_t(5000));
    int paints_with_rows = 0;
    for (const Paint& paint : paints) {
      if (paint.rows_in_list == 0) continue;
      ++paints_with_rows;
      QVERIFY2(paint.rows_drawn > 0,
               qPrintable(
                   QString("a paint with %1 rows in the list drew none").arg(paint.rows_in_list)));
    }
    QVERIFY2(paints_with_rows >= 3, qPrintable(QString::number(paints_with_rows)));
  }

  void theBarIsPaintedForRunsOfStepsNotAtEveryPercent() {
    WindowFixture f;
    // Files of sizes of their own: a step each, and nothing to read.
    constexpr int kFiles = 1000;
    for (int file = 0; file < kFiles; ++file) f.tree.Write(std::to_string(file), Bytes(file + 1));
    f.ChooseTree();
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    int paints = 0;
    int steps = 0;
    PaintWatcher watcher(f.form->ProgressBar1, [&] {
      if (!f.form->BitBtn2->isEnabled()) ++paints;
    });
    connect(f.form->ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
      if (value > 0) ++steps;
    });
    f.Search();
    QCOMPARE(steps, kFiles - 1);  // every step still moves the bar
    // Painted there and then as each step changes its percent or its width, the bar would take
    // dozens of paints, each of them waited for.
    QVERIFY2(paints > 0 && paints < 20, qPrintable(QString("%1 paints").arg(paints)));
  }

  void aFolderNamedByBytesThatAreNoTextIsSearched() {
    WindowFixture f;
    const std::string folder = f.tree.Mkdir("\xB3\xF3");  // CP1250 "łó"
    f.tree.Write("\xB3\xF3/a", "same");
    f.tree.Write("\xB3\xF3/b", "same");
    // The dialog answers as text, as QFileDialog does: U+FFFD for each byte that is no text.
    f.desktop.folder_answers.push_back(
        QFile::decodeName(QByteArray::fromStdString(folder)).chopped(1));
    f.form->BitBtn1Click();
    f.Search();
    QCOMPARE(f.Sources().size(), size_t(1));
    std::set<std::string> found = {RecordPath(f.Sources()[0])};
    klonyx::TStringList duplicates;
    duplicates.LoadFromFile(GroupFileName(f.form->ProgramFolder, 0));
    for (const auto& record : duplicates.Items()) found.insert(RecordPath(record));
    QCOMPARE(found, (std::set<std::string>{folder + "a", folder + "b"}));
  }

  void hostileNamesAreFoundAndRoundTrip() {
    WindowFixture f;
    const std::string names[] = {"a<n>b<r>", "c\nd", "e\rf%3C", std::string("g\xff\xfe")};
    for (const auto& name : names) f.tree.Write(name, "same content");
    f.ChooseTree();
    f.Search();
    QCOMPARE(f.Sources().size(), size_t(1));
    std::set<std::string> found = {RecordPath(f.Sources()[0]).substr(f.tree.Folder().size())};
    klonyx::TStringList duplicates;
    duplicates.LoadFromFile(GroupFileName(f.form->ProgramFolder, 0));
    for (const auto& record : duplicates.Items()) {
      found.insert(RecordPath(record).substr(f.tree.Folder().size()));
    }
    QCOMPARE(found, std::set<std::string>(std::begin(names), std::end(names)));
  }
};

KLONYX_WINDOW_TEST_MAIN(SearchWindowTest)
#include "search_window_test.moc"
