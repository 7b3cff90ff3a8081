// SPDX-License-Identifier: MIT
// The result lists through the window: row shades and texts, browsing groups, the popup menus and
// opening files.
#include <QPainter>
#include <QSignalSpy>
#include <filesystem>
#include <set>

#include "main_window/row_text.h"
#include "search/records.h"
#include "window_fixture.h"

namespace {

using Rows = QList<int>;

QStringList Texts(const std::vector<std::string>& rows) {
  QStringList texts;
  for (const std::string& row : rows) texts << QString::fromStdString(row);
  return texts;
}

// Searches a tree of `groups` groups of `copies` identical files; group k's files hold k + 1 bytes,
// so every group differs from every other.
void SearchGroups(WindowFixture& f, int groups, int copies) {
  for (int group = 0; group < groups; ++group) {
    for (int copy = 0; copy < copies; ++copy) {
      f.tree.Write(std::string("g") + std::to_string(group) + "_" + std::to_string(copy),
                   std::string(size_t(group + 1), char('a' + group)));
    }
  }
  f.ChooseTree();
  f.Search();
  QCOMPARE(f.Sources().size(), size_t(groups));
}

void Show(WindowFixture& f) {
  f.form->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
}

QStringList GroupFileLines(const WindowFixture& f, int group_id) {
  klonyx::TStringList lines;
  lines.LoadFromFile(GroupFileName(f.form->ProgramFolder, group_id));
  return Texts(lines.Items());
}

Rows SelectedRows(const TListBox* list) {
  Rows rows;
  for (int i = 0; i < list->Items().Count(); ++i) {
    if (list->Selected(i)) rows << i;
  }
  return rows;
}

// Checks that ListBox2 shows the group of ListBox1 row `row`: the lines of its group file, each a
// file with the same content as the row's source.
void ExpectShowsGroupOf(const WindowFixture& f, int row) {
  const std::string& source = f.form->ListBox1->Items().Get(row);
  QCOMPARE(f.form->CurrentGroupId, RecordGroupId(source));
  QCOMPARE(Texts(f.Shown()), GroupFileLines(f, RecordGroupId(source)));
  QVERIFY(!f.Shown().empty());
  for (const std::string& duplicate : f.Shown()) {
    QCOMPARE(ReadFileBytes(RecordPath(duplicate)), ReadFileBytes(RecordPath(source)));
  }
}

// The list's rows as painted on the screen.
QImage Rendered(TListBox* list) {
  return list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The colour of a row, sampled right of its text and away from the focus frame.
QColor RowColour(TListBox* list, const QImage& image, int row) {
  const QRect rect = list->visualRect(list->model()->index(row, 0));
  return image.pixelColor(rect.right() - 8, rect.center().y());
}

QAction* FindItem(QMenu* menu, const char* name) {
  for (QAction* item : menu->actions()) {
    if (item->objectName() == QLatin1String(name)) return item;
  }
  return nullptr;
}

}  // namespace

class ResultListsTest : public QObject {
  Q_OBJECT

 private slots:
  // --- Row texts ---

  void rowTextIsTheRelativeFolderThenTheName_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<bool>("source_list");
    QTest::addColumn<QByteArray>("text");
    auto file = [](const std::string& path) {
      return QByteArray::fromStdString(MakeFileRecord(path, 5));
    };
    auto source = [](const std::string& path, const std::string& count) {
      return QByteArray::fromStdString(MakeSourceRecord("7", MakeFileRecord(path, 5), count));
    };
    QTest::newRow("in the folder")
        << file("/tmp/x/data/a.txt") << QByteArray("/tmp/x/data/") << false << QByteArray("a.txt");
    QTest::newRow("two folders down")
        << file("/tmp/x/data/sub/deep/a.txt") << QByteArray("/tmp/x/data/") << false
        << QByteArray("sub/deep/a.txt");
    QTest::newRow("another folder chosen since")
        << file("/tmp/x/data/sub/a.txt") << QByteArray("/tmp/x/other/") << false
        << QByteArray("../data/sub/a.txt");
    QTest::newRow("names differ only in case")
        << file("/tmp/x/Data/a.txt") << QByteArray("/tmp/x/data/") << false
        << QByteArray("../Data/a.txt");
    QTest::newRow("above the chosen folder")
        << file("/tmp/x/data/a.txt") << QByteArray("/tmp/x/data/sub/deep/") << false
        << QByteArray("../../a.txt");
    QTest::newRow("in the root") << file("/a.txt") << QByteArray("/tmp/x/data/") << false
                                 << QByteArray("../../../a.txt");
    QTest::newRow("root chosen") << file("/tmp/x/a.txt") << QByteArray("/") << false
                                 << QByteArray("tmp/x/a.txt");
    QTest::newRow("name with record characters")
        << file("/tmp/x/data/a<b>%3C\n.txt") << QByteArray("/tmp/x/data/") << false
        << QByteArray("a<b>%3C\n.txt");
    QTest::newRow("name not in UTF-8")
        << file("/tmp/x/data/\xff\xfe.txt") << QByteArray("/tmp/x/data/") << false
        << QByteArray("\xff\xfe.txt");
    QTest::newRow("source row") << source("/tmp/x/data/a.txt", "3") << QByteArray("/tmp/x/data/")
                                << true << QByteArray("a.txt  [3]");
    QTest::newRow("source row below")
        << source("/tmp/x/data/sub/a.txt", "12") << QByteArray("/tmp/x/data/") << true
        << QByteArray("sub/a.txt  [12]");
    QTest::newRow("source record in the duplicate list")
        << source("/tmp/x/data/a.txt", "3") << QByteArray("/tmp/x/data/") << false
        << QByteArray("a.txt");
    QTest::newRow("no path") << QByteArray("<id>0</id><i>2</i>") << QByteArray("/tmp/x/data/")
                             << true << QByteArray("  [2]");
  }

  void rowTextIsTheRelativeFolderThenTheName() {
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, base);
    QFETCH(bool, source_list);
    QFETCH(QByteArray, text);
    QCOMPARE(
        QByteArray::fromStdString(RowText(record.toStdString(), base.toStdString(), source_list)),
        text);
  }

  // --- Painting ---

  void rowsAlternateShadesAndSelectedRowsTwoBlues_data() {
    QTest::addColumn<QString>("list_name");
    QTest::newRow("sources") << "ListBox1";
    QTest::newRow("duplicates") << "ListBox2";
  }

  void rowsAlternateShadesAndSelectedRowsTwoBlues() {
    QFETCH(QString, list_name);
    WindowFixture f;
    TListBox* list = list_name == "ListBox1" ? f.form->ListBox1 : f.form->ListBox2;
    for (int i = 0; i < 6; ++i) {
      const std::string record =
          MakeFileRecord(f.tree.Path(std::string("f") + std::to_string(i)), 1);
      list->Items().Add(list == f.form->ListBox1 ? MakeSourceRecord(std::to_string(i), record, "1")
                                                 : record);
    }
    for (const int row : {2, 3}) list->SetSelected(row, true);
    Show(f);
    const QImage image = Rendered(list);

    const QColor even(249, 249, 246), odd(255, 255, 252);
    const QColor selected_even(209, 228, 249), selected_odd(215, 234, 255);
    const QColor expected[] = {even, odd, selected_even, selected_odd, even, odd};
    for (int row = 0; row < 6; ++row) {
      QCOMPARE(RowColour(list, image, row), expected[row]);
      // The text stays black on every shade.
      const QRect rect = list->visualRect(list->model()->index(row, 0));
      int darkest = 255 * 3;
      for (int x = rect.left() + 4; x < rect.left() + 40; ++x) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
          const QColor pixel = image.pixelColor(x, y);
          darkest = std::min(darkest, pixel.red() + pixel.green() + pixel.blue());
        }
      }
      QVERIFY2(darkest < 3 * 64, qPrintable(QString("row %1").arg(row)));
    }
    // Below the last row: the list colour.
    const QRect last = list->visualRect(list->model()->index(5, 0));
    QVERIFY(last.bottom() + 10 < image.height());
    QCOMPARE(image.pixelColor(last.center().x(), last.bottom() + 10), odd);
  }

  void darkeningWrapsEachByteOnItsOwn_data() {
    QTest::addColumn<QColor>("list_colour");
    QTest::addColumn<QColor>("darkened");
    QTest::newRow("0x03 and 0x06") << QColor(0x03, 0x06, 0x80) << QColor(0xFD, 0x00, 0x7A);
    QTest::newRow("other bytes") << QColor(0x80, 0x03, 0x06) << QColor(0x7A, 0xFD, 0x00);
    QTest::newRow("zero and full") << QColor(0x00, 0x05, 0xFF) << QColor(0xFA, 0xFF, 0xF9);
  }

  void darkeningWrapsEachByteOnItsOwn() {
    QFETCH(QColor, list_colour);
    QFETCH(QColor, darkened);
    WindowFixture f;
    TListBox* list = f.form->ListBox2;
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, list_colour);
    list->setPalette(palette);
    list->Items().Add(MakeFileRecord(f.tree.Path("a"), 1));
    list->Items().Add(MakeFileRecord(f.tree.Path("b"), 1));
    Show(f);
    const QImage image = Rendered(list);
    QCOMPARE(RowColour(list, image, 0), darkened);
    QCOMPARE(RowColour(list, image, 1), list_colour);
  }

  void eachListPaintsItsRowTextAtPaintTime() {
    WindowFixture f;
    const std::string file = MakeFileRecord(f.tree.Path("data/sub/a.txt"), 5);
    // Row 1 is painted; row 0 may hold the focus frame.
    for (const char* id : {"0", "1"})
      f.form->ListBox1->Items().Add(MakeSourceRecord(id, file, "3"));
    for (int row = 0; row < 2; ++row) f.form->ListBox2->Items().Add(file);
    f.ChooseTree();
    Show(f);
    // Another folder chosen after the rows came: they show their folders relative to it.
    f.ChooseFolder(f.tree.Path("other"));
    for (TListBox* list : {f.form->ListBox1, f.form->ListBox2}) {
      const bool sources = list == f.form->ListBox1;
      const QString text =
          QString::fromUtf8(sources ? "../data/sub/a.txt  [3]" : "../data/sub/a.txt");
      QCOMPARE(
          QString::fromStdString(RowText(list->Items().Get(1), f.form->Edit1->Hint(), sources)),
          text);
      QVERIFY(list->ItemIndex() != 1);
      const QRect rect = list->visualRect(list->model()->index(1, 0));
      const QImage row = Rendered(list).copy(rect);
      QImage expected(rect.size(), QImage::Format_RGB32);
      expected.fill(QColor(255, 255, 252));
      QPainter painter(&expected);
      painter.setFont(list->font());
      painter.setPen(Qt::black);
      painter.drawText(QPoint(4, 1 + painter.fontMetrics().ascent()), text);
      painter.end();
      QCOMPARE(row, expected);
    }
  }

  void theFocusedRowAloneHasADottedFrame() {
    WindowFixture f;
    SearchGroups(f, 3, 2);
    Show(f);
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    TListBox* list = f.form->ListBox1;
    WindowFixture::ClickRow(list, 1);
    QVERIFY(list->hasFocus());
    // The share of black pixels along the top edge of each row: every other one on the focused
    // row, none on the others.
    auto top_edges = [list] {
      const QImage image = Rendered(list);
      QList<double> shares;
      for (int row = 0; row < list->Items().Count(); ++row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        int black = 0;
        for (int x = rect.left(); x <= rect.right(); ++x) {
          black += image.pixelColor(x, rect.top()) == QColor(Qt::black);
        }
        shares << std::round(10.0 * black / rect.width()) / 10;
      }
      return shares;
    };
    QCOMPARE(top_edges(), (QList<double>{0, 0.5, 0}));
    // Moved by Ctrl+Down, without a change of selection, the frame follows the focus.
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(top_edges(), (QList<double>{0, 0, 0.5}));
    QCOMPARE(SelectedRows(list), Rows{1});
  }

  // --- Browsing ---

  void theFocusedSourceRowsGroupIsShown_data() {
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<int>("focused");
    QTest::addColumn<Rows>("selected");
    QTest::newRow("click") << QStringList{"click 2"} << 2 << Rows{2};
    QTest::newRow("click another") << QStringList{"click 2", "click 0"} << 0 << Rows{0};
    QTest::newRow("ctrl+click adds") << QStringList{"click 0", "ctrl+click 2"} << 2 << Rows{0, 2};
    QTest::newRow("ctrl+click deselects")
        << QStringList{"click 0", "ctrl+click 2", "ctrl+click 0"} << 0 << Rows{2};
    QTest::newRow("shift+click") << QStringList{"click 1", "shift+click 3"} << 3 << Rows{1, 2, 3};
    QTest::newRow("down") << QStringList{"click 0", "key Down", "key Down"} << 2 << Rows{2};
    QTest::newRow("up") << QStringList{"click 3", "key Up"} << 2 << Rows{2};
    QTest::newRow("shift+down") << QStringList{"click 1", "shift+key Down"} << 2 << Rows{1, 2};
    // The focus moves without a change of selection; the group shown follows the focus.
    QTest::newRow("ctrl+down") << QStringList{"click 0", "ctrl+key Down", "ctrl+key Down"} << 2
                               << Rows{0};
    QTest::newRow("ctrl+up") << QStringList{"click 3", "ctrl+key Up"} << 2 << Rows{3};
  }

  void theFocusedSourceRowsGroupIsShown() {
    QFETCH(QStringList, input);
    QFETCH(int, focused);
    QFETCH(Rows, selected);
    WindowFixture f;
    SearchGroups(f, 4, 3);
    Show(f);
    TListBox* list = f.form->ListBox1;
    for (const QString& step : input) {
      Qt::KeyboardModifiers modifiers;
      if (step.startsWith("ctrl+")) modifiers = Qt::ControlModifier;
      if (step.startsWith("shift+")) modifiers = Qt::ShiftModifier;
      const QString what = step.section(' ', -1);
      if (step.contains("click")) {
        WindowFixture::ClickRow(list, what.toInt(), modifiers);
      } else {
        QTest::keyClick(list, what == "Down" ? Qt::Key_Down : Qt::Key_Up, modifiers);
      }
    }
    QCOMPARE(list->ItemIndex(), focused);
    QCOMPARE(SelectedRows(list), selected);
    ExpectShowsGroupOf(f, focused);
    QVERIFY(f.desktop.errors.isEmpty());
  }

  void theProgramsOwnChangesShowNoGroup() {
    WindowFixture f;
    SearchGroups(f, 4, 3);
    Show(f);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    const std::vector<std::string> shown = f.Shown();
    const int group = f.form->CurrentGroupId;
    QSignalSpy clicks(f.form->ListBox1, &TListBox::Click);
    TListBox* list = f.form->ListBox1;
    list->SetSelected(2, true);
    list->SetItemIndex(3);
    list->SetSelected(0, false);
    list->Items().Put(1, list->Items().Get(1));
    list->Items().Add(list->Items().Get(2));
    list->DeleteSelected();
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(f.Shown(), shown);
    QCOMPARE(f.form->CurrentGroupId, group);
  }

  void aRightClickKeepsTheSelectionAndTheGroup() {
    WindowFixture f;
    SearchGroups(f, 3, 2);
    Show(f);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    const std::vector<std::string> shown = f.Shown();
    const QRect row2 = f.form->ListBox1->visualRect(f.form->ListBox1->model()->index(2, 0));
    QTest::mousePress(f.form->ListBox1->viewport(), Qt::RightButton, {}, row2.center());
    QTest::mouseRelease(f.form->ListBox1->viewport(), Qt::RightButton, {}, row2.center());
    QCOMPARE(f.form->ListBox1->ItemIndex(), 0);
    QCOMPARE(SelectedRows(f.form->ListBox1), Rows{0});
    QCOMPARE(f.Shown(), shown);
  }

  void aGroupFileRemovedByHandIsAnErrorAndLeavesNoRows() {
    WindowFixture f;
    SearchGroups(f, 3, 2);
    Show(f);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    QVERIFY(!f.Shown().empty());
    const int removed = RecordGroupId(f.Sources()[1]);
    const std::string group_file = GroupFileName(f.form->ProgramFolder, removed);
    QVERIFY(std::filesystem::remove(group_file));
    WindowFixture::ClickRow(f.form->ListBox1, 1);
    QCOMPARE(f.desktop.errors,
             QStringList{"Cannot open file \"" + QString::fromStdString(group_file) +
                         "\". No such file or directory."});
    QVERIFY(f.Shown().empty());
    QCOMPARE(f.form->CurrentGroupId, removed);
    QCOMPARE(f.form->ListBox1->ItemIndex(), 1);
  }

  void anIdThatIsNoNumberIsAnErrorAndKeepsTheRowsShown() {
    WindowFixture f;
    SearchGroups(f, 1, 2);
    Show(f);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    const std::vector<std::string> shown = f.Shown();
    f.form->ListBox1->Items().Add(MakeSourceRecord("1x", MakeFileRecord(f.tree.Path("a"), 1), "1"));
    WindowFixture::ClickRow(f.form->ListBox1, 1);
    QCOMPARE(f.desktop.errors, QStringList{"'1x' is not a valid integer value."});
    QCOMPARE(f.Shown(), shown);
  }

  // --- Popup menus ---

  void popupCommandsAreOnExactlyWhenTheListHasRows_data() {
    QTest::addColumn<int>("menu_number");
    QTest::addColumn<bool>("rows");
    QTest::addColumn<QStringList>("items");
    const QStringList first{"Otwrzplik2", "Usupowtrkitegopliku1", "Usupowtrkiwszystkichplikw1"};
    const QStringList second{"Otwrzplik1", "Ustawjakoplikrdowy1", "Usutenplik1",
                             "Usuwszystkiepowtrkizlisty1"};
    QTest::newRow("sources, empty") << 1 << false << first;
    QTest::newRow("sources, rows, none selected") << 1 << true << first;
    QTest::newRow("duplicates, empty") << 2 << false << second;
    QTest::newRow("duplicates, rows, none selected") << 2 << true << second;
  }

  void popupCommandsAreOnExactlyWhenTheListHasRows() {
    QFETCH(int, menu_number);
    QFETCH(bool, rows);
    QFETCH(QStringList, items);
    WindowFixture f;
    QMenu* menu = menu_number == 1 ? f.form->PopupMenu1 : f.form->PopupMenu2;
    TListBox* list = menu_number == 1 ? f.form->ListBox1 : f.form->ListBox2;
    if (rows) {
      list->Items().Add(MakeSourceRecord("0", MakeFileRecord(f.tree.Path("a"), 1), "1"));
      list->Items().Add(MakeSourceRecord("1", MakeFileRecord(f.tree.Path("b"), 1), "1"));
    }
    QCOMPARE(list->SelCount(), 0);
    std::vector<QAction*> separators;
    for (QAction* item : menu->actions()) {
      item->setEnabled(!rows);
      if (item->isSeparator()) separators.push_back(item);
    }
    QVERIFY(!separators.empty());
    emit menu->aboutToShow();
    for (const QString& name : items) {
      QAction* item = FindItem(menu, qPrintable(name));
      QVERIFY2(item, qPrintable(name));
      QCOMPARE(item->isEnabled(), rows);
    }
    for (QAction* separator : separators) QCOMPARE(separator->isEnabled(), !rows);
    QCOMPARE(menu->actions().size(), qsizetype(items.size() + separators.size()));
  }

  // --- Opening files ---

  void aDoubleClickOpensTheRowsFileOnlyWhenItIsAFile_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("opened");
    QTest::newRow("file") << "file" << true;
    QTest::newRow("file with record characters") << "odd name" << true;
    QTest::newRow("missing file") << "missing" << false;
    QTest::newRow("folder") << "folder" << false;
  }

  void aDoubleClickOpensTheRowsFileOnlyWhenItIsAFile() {
    QFETCH(QString, what);
    QFETCH(bool, opened);
    WindowFixture f;
    std::string path = f.tree.Path(what == "odd name" ? "a<b>%3C\n.txt" : "a.txt");
    if (what == "file" || what == "odd name")
      f.tree.Write(path.substr(f.tree.Folder().size()), "x");
    if (what == "folder") f.tree.Mkdir("a.txt");
    f.form->ListBox2->Items().Add(MakeFileRecord(f.tree.Path("other"), 1));
    f.form->ListBox2->Items().Add(MakeFileRecord(path, 1));
    Show(f);
    const QRect row = f.form->ListBox2->visualRect(f.form->ListBox2->model()->index(1, 0));
    QTest::mouseDClick(f.form->ListBox2->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(f.form->ListBox2->ItemIndex(), 1);
    const QList<QUrl> expected =
        opened
            ? QList<QUrl>{QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path)))}
            : QList<QUrl>{};
    QCOMPARE(f.desktop.opened, expected);
    QVERIFY(f.desktop.errors.isEmpty());
  }

  void aDoubleClickOnASourceShowsItsGroupThenOpensIt() {
    WindowFixture f;
    SearchGroups(f, 3, 2);
    Show(f);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    const QRect row = f.form->ListBox1->visualRect(f.form->ListBox1->model()->index(2, 0));
    QTest::mouseDClick(f.form->ListBox1->viewport(), Qt::LeftButton, {}, row.center());
    ExpectShowsGroupOf(f, 2);
    QCOMPARE(f.desktop.opened,
             QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(RecordPath(f.Sources()[2])))});
  }

  void openFileOpensOnlyTheFocusedRow_data() {
    QTest::addColumn<int>("menu_number");
    QTest::newRow("sources") << 1;
    QTest::newRow("duplicates") << 2;
  }

  void openFileOpensOnlyTheFocusedRow() {
    QFETCH(int, menu_number);
    WindowFixture f;
    SearchGroups(f, 4, 4);
    Show(f);
    WindowFixture::ClickRow(f.form->ListBox1, 3);
    TListBox* list = menu_number == 1 ? f.form->ListBox1 : f.form->ListBox2;
    QMenu* menu = menu_number == 1 ? f.form->PopupMenu1 : f.form->PopupMenu2;
    WindowFixture::ClickRow(list, 0);
    WindowFixture::ClickRow(list, 2, Qt::ShiftModifier);
    WindowFixture::ClickRow(list, 1, Qt::ControlModifier);  // deselected, and focused
    QCOMPARE(SelectedRows(list), (Rows{0, 2}));
    emit menu->aboutToShow();
    FindItem(menu, menu_number == 1 ? "Otwrzplik2" : "Otwrzplik1")->trigger();
    QCOMPARE(
        f.desktop.opened,
        QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(RecordPath(list->Items().Get(1))))});
  }

  void aDoubleClickOnAnEmptyListIsAnIndexError_data() {
    QTest::addColumn<QString>("list_name");
    QTest::newRow("sources") << "ListBox1";
    QTest::newRow("duplicates") << "ListBox2";
  }

  void aDoubleClickOnAnEmptyListIsAnIndexError() {
    QFETCH(QString, list_name);
    WindowFixture f;
    TListBox* list = list_name == "ListBox1" ? f.form->ListBox1 : f.form->ListBox2;
    Show(f);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    // ")" sorts before ".", so the display adds no full stop.
    QCOMPARE(f.desktop.errors, QStringList{"List index out of bounds (-1)"});
    QVERIFY(f.desktop.opened.isEmpty());
    QCOMPARE(list->Items().Count(), 0);
  }
};

KLONYX_WINDOW_TEST_MAIN(ResultListsTest)
#include "result_lists_test.moc"
