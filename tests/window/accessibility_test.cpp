// SPDX-License-Identifier: MIT
// What assistive tools (screen readers) learn of the main window through Qt's accessibility
// interfaces: the names of its controls, the texts of the rows, and which row says it has the
// focus. No accessibility bus is needed: the events are recorded as Qt sends them.
#include <stdlib.h>

#include <QAccessible>
#include <QProgressBar>
#include <vector>

#include "platform/qt/file_names.h"
#include "support/accessibility_on.h"
#include "window_fixture.h"

using namespace klonyx;

namespace {

struct FocusEvent {
  QObject* object = nullptr;
  int child = -1;
};

std::vector<FocusEvent> focus_events;

void RecordEvent(QAccessibleEvent* event) {
  if (event->type() == QAccessible::Focus)
    focus_events.push_back({event->object(), event->child()});
}

// The names the rows of `list` are read by, in order.
QStringList RowNames(TListBox* list) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
  QStringList names;
  for (int i = 0; i < iface->childCount(); ++i) names << iface->child(i)->text(QAccessible::Name);
  return names;
}

// The rows of focus events sent for `list` since `from`.
QList<int> FocusedRows(const QObject* list, size_t from = 0) {
  QList<int> rows;
  for (size_t i = from; i < focus_events.size(); ++i) {
    if (focus_events[i].object == list && focus_events[i].child >= 0) {
      rows << focus_events[i].child;
    }
  }
  return rows;
}

// A tree whose three copies of one file lie in the chosen folder and one below it, and a second
// group of two; chosen and searched with subfolders.
void SearchTwoGroups(WindowFixture& f) {
  f.tree.Write("a.txt", "alpha");
  f.tree.Write("sub/a.txt", "alpha");
  f.tree.Write("sub/deep/a copy.txt", "alpha");
  f.tree.Write("b.log", "bravo!");
  f.tree.Write("sub/b.log", "bravo!");
  f.ChooseTree();
  f.form->CheckBox1->setChecked(true);
  f.Search();
  QCOMPARE(f.Sources().size(), size_t(2));
}

void ShowActive(WindowFixture& f) {
  f.form->show();
  QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(ListenAsAssistiveTool(RecordEvent)); }

  void init() { focus_events.clear(); }

  void everyControlHasAName_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::newRow("ListBox1") << "ListBox1" << QStringLiteral("Pliki źródłowe")
                              << int(QAccessible::List);
    QTest::newRow("ListBox2") << "ListBox2" << QStringLiteral("Powtórki pliku")
                              << int(QAccessible::List);
    QTest::newRow("Edit1") << "Edit1"
                           << "Katalog" << int(QAccessible::EditableText);
    QTest::newRow("BitBtn3") << "BitBtn3"
                             << "Informacje o programie" << int(QAccessible::Button);
    QTest::newRow("ProgressBar1") << "ProgressBar1" << QStringLiteral("Postęp")
                                  << int(QAccessible::ProgressBar);
    QTest::newRow("BitBtn1") << "BitBtn1"
                             << "Wybierz" << int(QAccessible::Button);
    QTest::newRow("BitBtn2") << "BitBtn2" << QStringLiteral("Szukaj powtórek w wybranym katalogu")
                             << int(QAccessible::Button);
    QTest::newRow("CheckBox1") << "CheckBox1"
                               << "Przeszukaj podkatalogi" << int(QAccessible::CheckBox);
    QTest::newRow("CheckBox3") << "CheckBox3" << QStringLiteral("Porównania rozszerzeń")
                               << int(QAccessible::CheckBox);
    QTest::newRow("CheckBox2") << "CheckBox2"
                               << "Odwrotne wyszukiwanie" << int(QAccessible::CheckBox);
  }

  void everyControlHasAName() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(int, role);
    WindowFixture f;
    auto* widget = f.form->findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface != nullptr);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(int(iface->role()), role);
  }

  void theFolderBoxReadsItsFolderWithoutMarkup() {
    WindowFixture f;
    f.ChooseFolder(f.tree.Mkdir("<b>x</b> & y"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(f.form->Edit1);
    const QString folder = klonyx::DisplayName(f.form->Edit1->Hint());
    QVERIFY(folder.endsWith(QStringLiteral("<b>x</b> & y/")));
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Katalog"));
    QCOMPARE(iface->text(QAccessible::Value), folder);
    QCOMPARE(iface->text(QAccessible::Description), folder);
  }

  void rowsAreReadAsTheyAreDrawn() {
    WindowFixture f;
    SearchTwoGroups(f);
    QCOMPARE(RowNames(f.form->ListBox1), (QStringList{"a.txt  [2]", "b.log  [1]"}));
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    QCOMPARE(RowNames(f.form->ListBox2), (QStringList{"sub/a.txt", "sub/deep/a copy.txt"}));
    WindowFixture::ClickRow(f.form->ListBox1, 1);
    QCOMPARE(RowNames(f.form->ListBox2), (QStringList{"sub/b.log"}));
  }

  // Each key that moves the source list's caret reloads the duplicate list, whose caret goes to
  // its first row; only the source list's row may say it has the focus.
  void onlyTheFocusedListsRowAnnouncesItself_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("row");
    QTest::newRow("Down") << int(Qt::Key_Down) << 1;
    QTest::newRow("End") << int(Qt::Key_End) << 2;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 2;
  }

  void onlyTheFocusedListsRowAnnouncesItself() {
    QFETCH(int, key);
    QFETCH(int, row);
    WindowFixture f;
    SearchGroups(f, 3, 3);
    ShowActive(f);
    f.form->ListBox1->setFocus();
    QVERIFY(f.form->ListBox1->hasFocus());
    focus_events.clear();

    QTest::keyClick(f.form->ListBox1, Qt::Key(key));

    QCOMPARE(f.form->ListBox1->ItemIndex(), row);
    QCOMPARE(f.form->CurrentGroupId, row);  // the duplicate list was reloaded
    QCOMPARE(FocusedRows(f.form->ListBox1), QList<int>{row});
    QCOMPARE(FocusedRows(f.form->ListBox2), QList<int>{});
  }

  void theDuplicateListsRowAnnouncesItselfOnceItHasTheFocus() {
    WindowFixture f;
    SearchGroups(f, 2, 3);
    ShowActive(f);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    QTest::keyClick(f.form->ListBox1, Qt::Key_Tab);
    QVERIFY(f.form->ListBox2->hasFocus());
    const size_t before = focus_events.size();
    QTest::keyClick(f.form->ListBox2, Qt::Key_Down);
    QCOMPARE(FocusedRows(f.form->ListBox2, before), QList<int>{1});
    QCOMPARE(FocusedRows(f.form->ListBox1, before), QList<int>{});
  }
};

KLONYX_WINDOW_TEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
