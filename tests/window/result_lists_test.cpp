// SPDX-License-Identifier: MIT
// The result lists through the window: row shades and texts, browsing groups, the popup menus and
// opening files.
#include <fcntl.h>
#include <sys/stat.h>

#include <QHelpEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolTip>
#include <cstring>
#include <filesystem>
#include <set>

#include "main_window/row_text.h"
#include "main_window/row_tooltip.h"
#include "platform/qt/file_names.h"
#include "search/records.h"
#include "window_fixture.h"

using namespace klonyx;

namespace {

using Rows = QList<int>;

// Waits until the window system has exposed the form, because the row rectangles, grabs and mouse
// events in the tests need a window that is laid out. A failed QVERIFY here records the failure
// and returns from this helper only, so the calling test goes on to its next line.
void Show(WindowFixture& f) {
  f.form->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
}

// Builds the group file's name from the form's program folder and the group id, then reads its
// lines. The leading :: is needed because this function hides the other GroupFileLines for
// unqualified calls inside this namespace.
QStringList GroupFileLines(const WindowFixture& f, int group_id) {
  return ::GroupFileLines(GroupFileName(f.form->ProgramFolder, group_id));
}

// Checks that ListBox2 shows the group of ListBox1 row `row`: the lines of its group file, each a
// file with the same content as the row's source.
void ExpectShowsGroupOf(const WindowFixture& f, int row) {
  // Copied into a string of its own, since both the id and the path are read from it in the checks
  // below.
  const std::string source(f.form->ListBox1->Items().Get(row));
  QCOMPARE(f.form->CurrentGroupId, RecordGroupId(source));
  QCOMPARE(Texts(f.Shown()), GroupFileLines(f, RecordGroupId(source)));
  // Two empty lists would pass the comparison above and the loop below would then check nothing,
  // so an empty group has to fail here.
  QVERIFY(!f.Shown().empty());
  for (const std::string_view duplicate : f.Shown()) {
    QCOMPARE(ReadFileBytes(RecordPath(duplicate)), ReadFileBytes(RecordPath(source)));
  }
}

// The list's rows as painted on the screen.
QImage Rendered(TListBox* list) {
  // Grabs the viewport and not the whole list, so that positions in the image are the same as
  // those visualRect returns. The fixed RGB32 format lets the result be compared directly with the
  // images the tests draw themselves in that format.
  return list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The colour of a row, sampled right of its text and away from the focus frame.
QColor RowColour(TListBox* list, const QImage& image, int row) {
  const QRect rect = list->visualRect(list->model()->index(row, 0));
  return image.pixelColor(rect.right() - 8, rect.center().y());
}

// The row as the list paints it, and the same row with `text` drawn whole on the row's shade.
std::pair<QImage, QImage> PaintedAndExpected(TListBox* list, int row, const QString& text) {
  // Works for an unselected row without the focus frame: only the two plain shades are known here,
  // 249,249,246 for even rows and 255,255,252 for odd ones. Callers therefore pass a row other
  // than the caret row.
  const QRect rect = list->visualRect(list->model()->index(row, 0));
  const QImage painted = Rendered(list).copy(rect);
  QImage expected(rect.size(), QImage::Format_RGB32);
  expected.fill(row % 2 == 0 ? QColor(249, 249, 246) : QColor(255, 255, 252));
  QPainter painter(&expected);
  painter.setFont(list->font());
  painter.setPen(Qt::black);
  // This repeats the list's own text layout: the text starts 4 pixels from the left and its
  // baseline lies one pixel plus the font's ascent below the row's top. A change to the row's
  // margins has to be made here too. Text longer than the row is clipped at the image's edge.
  painter.drawText(QPoint(4, 1 + painter.fontMetrics().ascent()), text);
  // Ends painting before the image is copied into the returned pair.
  painter.end();
  return {painted, expected};
}

// The click goes to the viewport because an item view receives its mouse events there, and
// visualRect is in viewport coordinates. The row has to be scrolled into view beforehand.
void RightClickRow(TListBox* list, int row) {
  const QRect rect = list->visualRect(list->model()->index(row, 0));
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, rect.center());
}

// The lines of a tooltip, as plain text with its non-breaking spaces.
QStringList ToolTipLines(const QString& tooltip) {
  QTextDocument document;
  document.setHtml(tooltip);
  // toRawText keeps the non-breaking spaces that toPlainText would turn into ordinary ones, so
  // tests can check them in grouped numbers. Zero-width spaces are removed, as they are invisible
  // and would otherwise break the comparison with a path.
  QString text = document.toRawText().remove(QChar(0x200B));
  // A line break in the HTML arrives as a line separator and a new block as a paragraph separator;
  // both count as the end of a line here.
  text.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
  return text.split(u'\n');
}

// The lines of the tooltip the list shows with the pointer resting at `where`; empty when it shows
// none.
QStringList ToolTipAt(TListBox* list, QPoint where) {
  QToolTip::hideText();  // which takes a moment
  // An old tooltip still on the screen would be taken for the answer to the event sent below. The
  // marker text returned instead matches no expected tooltip, so the comparison in the test fails
  // and shows why.
  if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); })) return {"still shown"};
  QHelpEvent event(QEvent::ToolTip, where, list->viewport()->mapToGlobal(where));
  // sendEvent delivers the event before it returns, so the tooltip's visibility and text can be
  // read straight after it. No real pointer has to rest over the list.
  QCoreApplication::sendEvent(list->viewport(), &event);
  if (!QToolTip::isVisible()) return {};
  return ToolTipLines(QToolTip::text());
}

QStringList RowToolTipAt(TListBox* list, int row) {
  return ToolTipAt(list, list->visualRect(list->model()->index(row, 0)).center());
}

// Sets a file's modification time; returns it as the tooltip shows it.
QString SetModified(const std::string& path, qint64 seconds) {
  // The first entry is the access time and the second the modification time; both are set to the
  // same whole second. On failure the text returned matches no formatted time, so the caller's
  // comparison fails with the reason in view.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return "utimensat failed";
  return QDateTime::fromSecsSinceEpoch(seconds).toString("dd.MM.yyyy HH:mm:ss");
}

// One row of test data per list: "list_name" is "ListBox1" or "ListBox2".
void EachList() {
  QTest::addColumn<QString>("list_name");
  QTest::newRow("sources") << "ListBox1";
  QTest::newRow("duplicates") << "ListBox2";
}

// Looks items up by object name, not by caption. It returns null when no item has the name, and
// callers that chain trigger() onto it rely on the item being there.
QAction* FindItem(QMenu* menu, const char* name) {
  for (QAction* item : menu->actions()) {
    if (item->objectName() == QLatin1String(name)) return item;
  }
  return nullptr;
}

}  // namespace

// Qt Test runs each private slot as a test, once for each row of the slot named the same with
// "_data" added, if there is one. Tests that need the window build their own WindowFixture, so no
// test depends on what another left behind. The usual course is to fill the lists, by SearchGroups
// or by adding records, show the form, send mouse and key events, and then compare rows, focus,
// selection, painted pixels, and the files opened and errors collected in f.desktop.
class ResultListsTest : public QObject {
  Q_OBJECT

 private slots:
  // --- Row texts ---

  void rowTextIsTheRelativeFolderThenTheName_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<bool>("source_list");
    QTest::addColumn<QByteArray>("text");
    // Records, folders and texts travel as QByteArray because a file name may be any bytes;
    // passing through QString would replace those that are not UTF-8.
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
    // The two paths share /tmp/x/, so the text goes up once, out of "other", and then down through
    // data/sub.
    QTest::newRow("another folder chosen since")
        << file("/tmp/x/data/sub/a.txt") << QByteArray("/tmp/x/other/") << false
        << QByteArray("../data/sub/a.txt");
    // Folder names are compared with case: "Data" is not "data", so the row leaves the chosen
    // folder by "../" and does not count as lying inside it.
    QTest::newRow("names differ only in case")
        << file("/tmp/x/Data/a.txt") << QByteArray("/tmp/x/data/") << false
        << QByteArray("../Data/a.txt");
    // The chosen folder lies two levels below the file's folder, which gives two "../" and no
    // folder name after them.
    QTest::newRow("above the chosen folder")
        << file("/tmp/x/data/a.txt") << QByteArray("/tmp/x/data/sub/deep/") << false
        << QByteArray("../../a.txt");
    QTest::newRow("in the root") << file("/a.txt") << QByteArray("/tmp/x/data/") << false
                                 << QByteArray("../../../a.txt");
    // With the root as base the whole path is relative, and the text has no leading slash.
    QTest::newRow("root chosen") << file("/tmp/x/a.txt") << QByteArray("/") << false
                                 << QByteArray("tmp/x/a.txt");
    // The name holds angle brackets, a literal %3C and a line break. The row text has to give back
    // these very characters, with the %3C neither decoded nor encoded once more.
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
    // The list decides about the count, not the record: a source record in the duplicate list
    // shows no "[3]".
    QTest::newRow("source record in the duplicate list")
        << source("/tmp/x/data/a.txt", "3") << QByteArray("/tmp/x/data/") << false
        << QByteArray("a.txt");
    // Without a path the folder and name are empty, and what remains is the count with its two
    // leading spaces.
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

  void rowsAlternateShadesAndSelectedRowsTwoBlues_data() { EachList(); }

  void rowsAlternateShadesAndSelectedRowsTwoBlues() {
    QFETCH(QString, list_name);
    WindowFixture f;
    TListBox* list = list_name == "ListBox1" ? f.form->ListBox1 : f.form->ListBox2;
    for (int i = 0; i < 6; ++i) {
      const std::string record =
          MakeFileRecord(f.tree.Path(std::string("f").append(std::to_string(i))), 1);
      // ListBox1 holds source records, which wrap a file record with a group id and a count;
      // ListBox2 holds plain file records.
      list->Items().Add(list == f.form->ListBox1 ? MakeSourceRecord(std::to_string(i), record, "1")
                                                 : record);
    }
    // One even and one odd row are selected, so that both blues are checked, and rows of both
    // plain shades remain on either side.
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
      // Starts at the sum for white, 765, and falls to the darkest pixel found in a strip where
      // the text begins.
      int darkest = 255 * 3;
      for (int x = rect.left() + 4; x < rect.left() + 40; ++x) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
          const QColor pixel = image.pixelColor(x, y);
          darkest = std::min(darkest, pixel.red() + pixel.green() + pixel.blue());
        }
      }
      // The limit of 192 means an average below 64 for each channel. The darkest shade a row may
      // have, 209 + 228 + 249 = 686, is far above it, so the shade alone cannot pass this check.
      QVERIFY2(darkest < 3 * 64, qPrintable(QString("row %1").arg(row)));
    }
    // Below the last row: the list colour.
    const QRect last = list->visualRect(list->model()->index(5, 0));
    // Makes sure that the pixel read next lies inside the image and below the last row, not past
    // its bottom edge.
    QVERIFY(last.bottom() + 10 < image.height());
    QCOMPARE(image.pixelColor(last.center().x(), last.bottom() + 10), odd);
  }

  void darkeningWrapsEachByteOnItsOwn_data() {
    QTest::addColumn<QColor>("list_colour");
    QTest::addColumn<QColor>("darkened");
    // Even rows take the list colour with 6 subtracted from each channel, modulo 256: 0x03 becomes
    // 0xFD, 0x06 becomes 0x00 and 0x80 becomes 0x7A.
    QTest::newRow("0x03 and 0x06") << QColor(0x03, 0x06, 0x80) << QColor(0xFD, 0x00, 0x7A);
    // Here the green byte wraps while red goes from 0x80 to 0x7A. A subtraction that borrowed
    // across bytes would give 0x79 for red.
    QTest::newRow("other bytes") << QColor(0x80, 0x03, 0x06) << QColor(0x7A, 0xFD, 0x00);
    QTest::newRow("zero and full") << QColor(0x00, 0x05, 0xFF) << QColor(0xFA, 0xFF, 0xF9);
  }

  void darkeningWrapsEachByteOnItsOwn() {
    QFETCH(QColor, list_colour);
    QFETCH(QColor, darkened);
    WindowFixture f;
    TListBox* list = f.form->ListBox2;
    QPalette palette = list->palette();
    // The shades are derived from the palette's Base colour when the rows are painted: the odd row
    // shows it unchanged, the even row darkened.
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
    // The folder chosen first makes the rows relative to the tree. Choosing another one below,
    // after the form is shown, tells whether the texts are worked out anew or kept from when the
    // rows were added.
    f.ChooseTree();
    Show(f);
    // Another folder chosen after the rows came: they show their folders relative to it.
    f.ChooseFolder(f.tree.Path("other"));
    for (TListBox* list : {f.form->ListBox1, f.form->ListBox2}) {
      const bool sources = list == f.form->ListBox1;
      const QString text =
          QString::fromUtf8(sources ? "../data/sub/a.txt  [3]" : "../data/sub/a.txt");
      // Compares the text by itself first, with the chosen folder read from the hint of Edit1. If
      // this passes and the image comparison below fails, the fault lies in the painting and not
      // in the text.
      QCOMPARE(
          QString::fromStdString(RowText(list->Items().Get(1), f.form->Edit1->Hint(), sources)),
          text);
      // The focus frame would add black dots to the painted row that the expected image lacks.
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
    // A widget in a window that is not active does not report keyboard focus, so hasFocus() below
    // needs this wait.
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
        // Rounding to tenths evens out odd widths: 281 black pixels out of 561 give 0.5009, which
        // becomes 0.5. The expected values can then be compared exactly.
        shares << std::round(10.0 * black / rect.width()) / 10;
      }
      return shares;
    };
    QCOMPARE(top_edges(), (QList<double>{0, 0.5, 0}));
    // Moved by Ctrl+Down, without a change of selection, the frame follows the focus.
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    // The grab is taken afresh on each call of the lambda, so this sees the frame after the key
    // press.
    QCOMPARE(top_edges(), (QList<double>{0, 0, 0.5}));
    QCOMPARE(SelectedRows(list), Rows{1});
  }

  // --- Browsing ---

  void theFocusedSourceRowsGroupIsShown_data() {
    // Each step is "click <row>" or "key <name>", with "ctrl+" or "shift+" in front where needed.
    // "focused" is the row with the caret afterwards, whose group must be shown; "selected" may or
    // may not include it.
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<int>("focused");
    QTest::addColumn<Rows>("selected");
    QTest::newRow("click") << QStringList{"click 2"} << 2 << Rows{2};
    QTest::newRow("click another") << QStringList{"click 2", "click 0"} << 0 << Rows{0};
    QTest::newRow("ctrl+click adds") << QStringList{"click 0", "ctrl+click 2"} << 2 << Rows{0, 2};
    // The second click on row 0 takes it out of the selection but still moves the focus there. Row
    // 0's group is shown although only row 2 is selected.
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
      // The last word of the step is the row number or the key: "ctrl+click 2" gives "2" and
      // "shift+key Down" gives "Down".
      const QString what = step.section(' ', -1);
      if (step.contains("click")) {
        WindowFixture::ClickRow(list, what.toInt(), modifiers);
      } else {
        // Any key name other than "Down" is pressed as Up, so a new key in the data needs a case
        // here as well.
        QTest::keyClick(list, what == "Down" ? Qt::Key_Down : Qt::Key_Up, modifiers);
      }
    }
    QCOMPARE(list->ItemIndex(), focused);
    QCOMPARE(SelectedRows(list), selected);
    ExpectShowsGroupOf(f, focused);
    QVERIFY(f.desktop.errors.isEmpty());
  }

  // Every key that moves the focused source row shows that row's group, as a click does: also
  // where the row it leads to is the focused row already (the first row after a search, the last
  // after the rows below it went), and Left and Right move as Up and Down.
  void eachKeyThatMovesTheFocusedRowShowsItsGroup_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("focused");
    QTest::addColumn<Rows>("selected");
    struct Case {
      const char* before;
      const char* key;
      int focused;
      Rows selected;
    };
    // There are five rows, 0 to 4. After a search row 0 has the focus but nothing is selected, so
    // Up leaves the focus where it is, yet selects row 0 and shows its group. With Ctrl the same
    // key leaves the selection empty. "delete 4" leaves rows 0 to 3 with the focus on row 3, where
    // End finds it already, while Up goes to row 2.
    const Case cases[] = {
        {"", "Up", 0, {0}},
        {"", "Left", 0, {0}},
        {"", "Home", 0, {0}},
        {"", "PageUp", 0, {0}},
        {"", "ctrl+Home", 0, {}},
        {"", "Down", 1, {1}},
        {"", "Right", 1, {1}},
        {"", "End", 4, {4}},
        {"", "PageDown", 4, {4}},
        {"", "ctrl+End", 4, {}},
        {"delete 4", "End", 3, {3}},
        {"delete 4", "Down", 3, {3}},
        {"delete 4", "Right", 3, {3}},
        {"delete 4", "PageDown", 3, {3}},
        {"delete 4", "ctrl+End", 3, {}},
        {"delete 4", "shift+End", 3, {3}},
        {"delete 4", "Up", 2, {2}},
        {"delete 0", "Up", 0, {0}},
        {"delete 0", "Home", 0, {0}},
        {"delete 2", "End", 3, {3}},
        {"click 1,shift+click 3", "Up", 2, {2}},
        {"click 1,shift+click 3", "End", 4, {4}},
        {"click 1,shift+click 3", "ctrl+Home", 0, {1, 2, 3}},
        {"click 1,shift+click 3", "ctrl+End", 4, {1, 2, 3}},
        {"click 4", "End", 4, {4}},
        {"click 0,ctrl+click 2,ctrl+click 0", "Home", 0, {0}},
        {"click 0,ctrl+click 2,ctrl+click 0", "Up", 0, {0}},
        {"click 1,ctrl+Down", "Up", 1, {1}},
        {"click 1,ctrl+Down", "Home", 0, {0}},
    };
    for (const Case& c : cases) {
      // The name joins the steps and the key, for example "delete 4: End"; an empty "before" is
      // named "after the search" so that these rows can be told apart in the output.
      QTest::addRow("%s: %s", *c.before ? c.before : "after the search", c.key)
          << c.before << c.key << c.focused << c.selected;
    }
  }

  void eachKeyThatMovesTheFocusedRowShowsItsGroup() {
    QFETCH(QString, before);
    QFETCH(QString, key);
    QFETCH(int, focused);
    QFETCH(Rows, selected);
    WindowFixture f;
    SearchGroups(f, 5, 2);
    Show(f);
    TListBox* list = f.form->ListBox1;
    // Names that are not in this map are reported by press(), since the map's operator[] would
    // quietly insert a default key.
    const QMap<QString, Qt::Key> keys = {
        {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},        {"Left", Qt::Key_Left},
        {"Right", Qt::Key_Right},   {"Home", Qt::Key_Home},        {"End", Qt::Key_End},
        {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown}};
    auto press = [&](const QString& what) {
      Qt::KeyboardModifiers modifiers;
      if (what.startsWith("ctrl+")) modifiers = Qt::ControlModifier;
      if (what.startsWith("shift+")) modifiers = Qt::ShiftModifier;
      QVERIFY(keys.contains(what.section('+', -1)));
      // The part after the last "+" is the key: "ctrl+Home" gives "Home", and "Up", which has no
      // "+", is taken whole.
      QTest::keyClick(list, keys[what.section('+', -1)], modifiers);
    };
    // Steps are separated by commas. Skipping empty parts makes an empty "before" mean no steps at
    // all, not one empty step.
    for (const QString& step : before.split(',', Qt::SkipEmptyParts)) {
      const int row = step.section(' ', -1).toInt();
      if (step.startsWith("delete")) {
        WindowFixture::ClickRow(list, row);
        // Opening the menu emits this signal, and its handler enables the commands for a list with
        // rows. An action that is disabled ignores trigger(), so the signal is sent here in place
        // of opening the menu.
        emit f.form->PopupMenu1->aboutToShow();
        f.form->Usupowtrkitegopliku1->trigger();
        // After a deletion no group is shown, so the group checked at the end can only have been
        // brought up by the key under test.
        QVERIFY(f.Shown().empty());
      } else if (step.contains("click")) {
        WindowFixture::ClickRow(list, row,
                                step.startsWith("ctrl+")    ? Qt::ControlModifier
                                : step.startsWith("shift+") ? Qt::ShiftModifier
                                                            : Qt::NoModifier);
      } else {
        // Reached by steps such as "ctrl+Down", which are neither a deletion nor a click; the row
        // number parsed above is not used for them.
        press(step);
      }
    }
    // With an empty "before" no click has given the list the keyboard focus yet.
    list->setFocus();

    press(key);

    QCOMPARE(list->ItemIndex(), focused);
    QCOMPARE(SelectedRows(list), selected);
    ExpectShowsGroupOf(f, focused);
    QVERIFY(f.desktop.errors.isEmpty());
  }

  // Click stands for the user's input. Changes made through the list's own methods may move the
  // focus and the selection, but they emit no Click, and the group on show stays that of the row
  // clicked before.
  void theProgramsOwnChangesShowNoGroup() {
    WindowFixture f;
    SearchGroups(f, 4, 3);
    Show(f);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    const std::vector<std::string> shown = f.Shown();
    const int group = f.form->CurrentGroupId;
    // Created after the opening click, so that the click itself is not counted.
    QSignalSpy clicks(f.form->ListBox1, &TListBox::Click);
    TListBox* list = f.form->ListBox1;
    list->SetSelected(2, true);
    list->SetItemIndex(3);
    list->SetSelected(0, false);
    // Writing a row's own text back leaves the content the same but still goes through the
    // replacing of a row.
    list->Items().Put(1, list->Items().Get(1));
    list->Items().Add(list->Items().Get(2));
    list->DeleteSelected();
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(f.Shown(), shown);
    QCOMPARE(f.form->CurrentGroupId, group);
  }

  void aRightClickSelectsARowOutsideTheSelectionAndFocusesASelectedOne_data() { EachList(); }

  void aRightClickSelectsARowOutsideTheSelectionAndFocusesASelectedOne() {
    QFETCH(QString, list_name);
    WindowFixture f;
    SearchGroups(f, 4, 4);
    Show(f);
    // Fills ListBox2 for the run that tests it: a group of four files has one source and three
    // duplicates, rows 0 to 2. In the ListBox1 run the clicks below replace this group with that
    // of row 1.
    WindowFixture::ClickRow(f.form->ListBox1, 3);
    TListBox* list = list_name == "ListBox1" ? f.form->ListBox1 : f.form->ListBox2;
    WindowFixture::ClickRow(list, 0);
    WindowFixture::ClickRow(list, 1, Qt::ControlModifier);
    const std::vector<std::string> shown = f.Shown();
    QSignalSpy clicks(list, &TListBox::Click);

    // Below the rows, the selection and the focus stay.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {},
                      QPoint(20, list->viewport()->height() - 5));
    QCOMPARE(SelectedRows(list), (Rows{0, 1}));
    QCOMPARE(list->ItemIndex(), 1);
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(f.Shown(), shown);

    // On a selected row, that row is focused and the selection stays: the source list shows its
    // group.
    RightClickRow(list, 0);
    QCOMPARE(SelectedRows(list), (Rows{0, 1}));
    QCOMPARE(list->ItemIndex(), 0);
    // The selection has not changed, yet Click is emitted once, because the focus moved from row 1
    // to row 0. This is what brings up the group of the row in the source list.
    QCOMPARE(clicks.count(), 1);
    if (list == f.form->ListBox1) {
      ExpectShowsGroupOf(f, 0);
    } else {
      QCOMPARE(f.Shown(), shown);
    }

    // On a row outside the selection: it alone is selected and focused, as by a left click.
    RightClickRow(list, 2);
    QCOMPARE(SelectedRows(list), Rows{2});
    QCOMPARE(list->ItemIndex(), 2);
    QCOMPARE(clicks.count(), 2);
    if (list == f.form->ListBox1) {
      ExpectShowsGroupOf(f, 2);
    } else {
      // ListBox2 only displays a group, so clicks in it never change which rows it holds here.
      QCOMPARE(f.Shown(), shown);
    }
    QVERIFY(f.desktop.errors.isEmpty());
  }

  // Two rows selected, the caret on the second; the first is right-clicked: the commands of the
  // menu act on it.
  void theCommandsActOnTheSelectedRowRightClicked() {
    WindowFixture f;
    SearchGroups(f, 3, 4);
    Show(f);
    TListBox* sources = f.form->ListBox1;
    WindowFixture::ClickRow(sources, 0);
    WindowFixture::ClickRow(sources, 1, Qt::ControlModifier);
    RightClickRow(sources, 0);
    // "Open file" goes by the focused row. Before the right click the focus was on row 1, so
    // opening row 0's file shows that the right click moved it.
    FindItem(f.form->PopupMenu1, "Otwrzplik2")->trigger();
    QCOMPARE(f.desktop.opened, QList<QUrl>{klonyx::FileUrl(RecordPath(f.Sources()[0]))});

    TListBox* duplicates = f.form->ListBox2;
    ExpectShowsGroupOf(f, 0);
    const std::vector<std::string> shown = f.Shown();
    // Copied before the command runs, since the command changes what the first source row holds.
    const std::string source = f.Sources()[0];
    WindowFixture::ClickRow(duplicates, 0);
    WindowFixture::ClickRow(duplicates, 1, Qt::ControlModifier);
    RightClickRow(duplicates, 0);
    FindItem(f.form->PopupMenu2, "Ustawjakoplikrdowy1")->trigger();
    // The duplicate and the source change places: the source row now has the path of the former
    // first duplicate, and that duplicate's row has the path of the former source. The second
    // duplicate stays untouched although it was selected too.
    QCOMPARE(RecordPath(f.Sources()[0]), RecordPath(shown[0]));
    QCOMPARE(RecordPath(f.Shown()[0]), RecordPath(source));
    QCOMPARE(f.Shown()[1], shown[1]);
    QCOMPARE(SelectedRows(duplicates), (Rows{0, 1}));
    QVERIFY(f.desktop.errors.isEmpty());
  }

  // Shift+F10 opens a list's menu where the Menu key does, at the focused row; the rows and the
  // selection stay.
  // In the open menu, an item's underlined letter runs it, and only it.
  void aHotKeyInTheOpenMenuRunsItsItem_data() {
    // The letters repeat between the two menus with other meanings: "s" deletes the duplicates of
    // all sources in the first menu, but the selected duplicates in the second. Each letter has to
    // be unique only within its menu.
    QTest::addColumn<QString>("list_name");
    QTest::addColumn<QString>("item");
    QTest::addColumn<char>("key");
    QTest::newRow("open source") << "ListBox1"
                                 << "Otwrzplik2" << 'o';
    QTest::newRow("delete selected sources") << "ListBox1"
                                             << "Usupowtrkitegopliku1" << 'u';
    QTest::newRow("delete all sources") << "ListBox1"
                                        << "Usupowtrkiwszystkichplikw1" << 's';
    QTest::newRow("open duplicate") << "ListBox2"
                                    << "Otwrzplik1" << 'o';
    QTest::newRow("set as source") << "ListBox2"
                                   << "Ustawjakoplikrdowy1" << 'u';
    QTest::newRow("delete selected duplicates") << "ListBox2"
                                                << "Usutenplik1" << 's';
    QTest::newRow("delete all duplicates") << "ListBox2"
                                           << "Usuwszystkiepowtrkizlisty1" << 'w';
  }

  void aHotKeyInTheOpenMenuRunsItsItem() {
    QFETCH(QString, list_name);
    QFETCH(QString, item);
    QFETCH(char, key);
    WindowFixture f;
    SearchGroups(f, 2, 3);
    Show(f);
    // Selects a source so that ListBox2 has rows, whichever list the test row names.
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    TListBox* list = list_name == "ListBox1" ? f.form->ListBox1 : f.form->ListBox2;
    QMenu* menu = list == f.form->ListBox1 ? f.form->PopupMenu1 : f.form->PopupMenu2;
    // A QSignalSpy cannot be copied, while the values of a QMap must be; the shared pointers make
    // up for that and delete the spies with the map.
    QMap<QString, std::shared_ptr<QSignalSpy>> runs;
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator())
        runs[action->objectName()] = std::make_shared<QSignalSpy>(action, &QAction::triggered);
    }
    WindowFixture::ClickRow(list, 0);
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    // The menu may appear only after events have been processed, so the test keeps checking for a
    // while before it gives up.
    QTRY_VERIFY(menu->isVisible());

    QTest::keyClick(menu, key);

    QTRY_VERIFY(!menu->isVisible());
    for (auto run = runs.begin(); run != runs.end(); ++run) {
      // Exactly one run for the item named by the letter and none for the others, so a letter that
      // triggers two items fails as well.
      QCOMPARE(run.value()->count(), run.key() == item ? 1 : 0);
    }
    QVERIFY(f.desktop.errors.isEmpty());
  }

  void shiftF10OpensTheMenuAtTheFocusedRow_data() { EachList(); }

  void shiftF10OpensTheMenuAtTheFocusedRow() {
    QFETCH(QString, list_name);
    WindowFixture f;
    SearchGroups(f, 4, 4);
    Show(f);
    WindowFixture::ClickRow(f.form->ListBox1, 1);
    const bool sources = list_name == "ListBox1";
    TListBox* list = sources ? f.form->ListBox1 : f.form->ListBox2;
    QMenu* menu = sources ? f.form->PopupMenu1 : f.form->PopupMenu2;
    WindowFixture::ClickRow(list, 0);
    // The Ctrl+click leaves rows 0 and 2 selected with the focus on row 2, so a menu placed at the
    // first selected row would be told apart from one at the focused row.
    WindowFixture::ClickRow(list, 2, Qt::ControlModifier);
    const std::vector<std::string> shown = f.Shown();
    QSignalSpy popups(list, &TListBox::ContextPopup);

    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);

    QCOMPARE(popups.count(), 1);
    const QRect row = list->visualRect(list->model()->index(2, 0));
    // The position that ContextPopup carries is in screen coordinates, so the row's rectangle is
    // mapped from the viewport to the screen before the check.
    const QRect row_on_screen(list->viewport()->mapToGlobal(row.topLeft()), row.size());
    QVERIFY(row_on_screen.contains(popups[0][0].toPoint()));
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
    QCOMPARE(SelectedRows(list), (Rows{0, 2}));
    QCOMPARE(list->ItemIndex(), 2);
    QCOMPARE(f.Shown(), shown);
    // F10 alone is no menu key.
    QTest::keyClick(list, Qt::Key_F10);
    // The count includes the earlier Shift+F10, so it has to stay at 1.
    QCOMPARE(popups.count(), 1);
  }

  // A delete that removes many rows leaves the focused row in view, not whatever part of the list
  // the old scroll offset falls on.
  void theFocusedRowStaysInViewWhenManyRowsGo_data() { EachList(); }

  void theFocusedRowStaysInViewWhenManyRowsGo() {
    QFETCH(QString, list_name);
    const bool sources = list_name == "ListBox1";
    WindowFixture f;
    constexpr int kRows = 300;
    if (sources) {
      SearchGroups(f, kRows, 2);
    } else {
      // The second number counts all the files of a group, the source included, so 301 files give
      // 300 duplicate rows.
      SearchGroups(f, 1, kRows + 1);
    }
    Show(f);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    TListBox* list = sources ? f.form->ListBox1 : f.form->ListBox2;
    QCOMPARE(list->Items().Count(), kRows);
    // The rows above the focused one are selected; it and the rows below it are not.
    constexpr int kFocused = 200;
    constexpr int kSelected = 200;
    // The click needs the row on the screen, and row 200 of 300 starts far below the visible part.
    list->scrollTo(list->model()->index(kFocused, 0));
    WindowFixture::ClickRow(list, kFocused);
    for (int row = 0; row < kSelected; ++row) list->SetSelected(row, true);
    // The click selected row 200 along with focusing it. Deselected again, it outlives the
    // deletion while it keeps the focus.
    list->SetSelected(kFocused, false);
    const std::string focused(list->Items().Get(kFocused));

    FindItem(sources ? f.form->PopupMenu1 : f.form->PopupMenu2,
             sources ? "Usupowtrkitegopliku1" : "Usutenplik1")
        ->trigger();

    QCOMPARE(list->Items().Count(), kRows - kSelected);
    // Rows 0 to 199 go and 100 remain, so the focused row moves from index 200 to index 0. The
    // comparison of paths that follows makes sure that it is still the same file and not just the
    // same position.
    QCOMPARE(list->ItemIndex(), kFocused - kSelected);
    QCOMPARE(RecordPath(list->Items().Get(kFocused - kSelected)), RecordPath(focused));
    // Scrolling may take effect only when pending events are handled, hence the repeated check.
    // The whole rectangle of the row has to lie in the viewport, not just a part of it.
    QTRY_VERIFY(list->viewport()->rect().contains(list->visualRect(list->currentIndex())));
  }

  void theDeleteCommandErasesTheGroupRightClicked() {
    WindowFixture f;
    SearchGroups(f, 3, 3);
    Show(f);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    // Counts the files listed in the group's file that still exist; each exists() result adds 0 or
    // 1. It takes a row of the source list, so after a deletion the rows below the deleted one
    // have new numbers.
    auto duplicates_on_disk = [&f](int row) {
      int count = 0;
      for (const QString& line : GroupFileLines(f, RecordGroupId(f.Sources()[size_t(row)]))) {
        count += std::filesystem::exists(RecordPath(line.toStdString()));
      }
      return count;
    };
    // Both lists of names are read before the command runs, because the checks afterwards need the
    // erased group's names when its row is gone.
    const QStringList kept = GroupFileLines(f, RecordGroupId(f.Sources()[0]));
    const QStringList erased = GroupFileLines(f, RecordGroupId(f.Sources()[2]));
    QCOMPARE(duplicates_on_disk(2), 2);

    // Row 0 was selected by the click before. The right click moves the selection to row 2, so
    // that group's duplicates must go and row 0's must survive.
    RightClickRow(f.form->ListBox1, 2);
    emit f.form->PopupMenu1->aboutToShow();
    FindItem(f.form->PopupMenu1, "Usupowtrkitegopliku1")->trigger();

    for (const QString& line : erased)
      QVERIFY(!std::filesystem::exists(RecordPath(line.toStdString())));
    for (const QString& line : kept)
      QVERIFY(std::filesystem::exists(RecordPath(line.toStdString())));
    QCOMPARE(f.Sources().size(), size_t(2));
    QCOMPARE(duplicates_on_disk(0), 2);
    QCOMPARE(duplicates_on_disk(1), 2);
  }

  void aListWithRowsHasACaretRowFromTheStart() {
    WindowFixture f;
    SearchGroups(f, 3, 2);
    Show(f);
    TListBox* sources = f.form->ListBox1;
    QCOMPARE(sources->ItemIndex(), 0);
    // The caret is on row 0, but nothing is selected and no group is shown: having a caret row is
    // not the same as having clicked it.
    QCOMPARE(sources->SelCount(), 0);
    QVERIFY(f.Shown().empty());
    // A double-click on the blank part below the rows opens the caret row's file.
    QTest::mouseDClick(sources->viewport(), Qt::LeftButton, {},
                       QPoint(20, sources->viewport()->height() - 5));
    QVERIFY(f.desktop.errors.isEmpty());
    QCOMPARE(f.desktop.opened, QList<QUrl>{klonyx::FileUrl(RecordPath(f.Sources()[0]))});

    // Rows loaded from a group file, or added to an emptied list, start at the first row again.
    TListBox* shown = f.form->ListBox2;
    WindowFixture::ClickRow(sources, 1);
    QCOMPARE(shown->ItemIndex(), 0);
    shown->Items().Clear();
    // An empty list has no caret row, which is reported as -1. The first row added brings the
    // caret back to 0, and deleting the last row takes it away again.
    QCOMPARE(shown->ItemIndex(), -1);
    shown->Items().Add(f.Sources()[0]);
    QCOMPARE(shown->ItemIndex(), 0);
    shown->SetSelected(0, true);
    shown->DeleteSelected();
    QCOMPARE(shown->ItemIndex(), -1);
  }

  void aGroupFileRemovedByHandIsAnErrorAndLeavesNoRows() {
    WindowFixture f;
    SearchGroups(f, 3, 2);
    Show(f);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    QVERIFY(!f.Shown().empty());
    // The id and the file name are taken before the click, so that the error text can be compared
    // with the very path that was removed.
    const int removed = RecordGroupId(f.Sources()[1]);
    const std::string group_file = GroupFileName(f.form->ProgramFolder, removed);
    QVERIFY(std::filesystem::remove(group_file));
    WindowFixture::ClickRow(f.form->ListBox1, 1);
    QCOMPARE(f.desktop.errors,
             QStringList{"Cannot open file \"" + QString::fromStdString(group_file) +
                         "\". No such file or directory."});
    // Group 0 was on show before the click. Its rows have to go even though the new group could
    // not be loaded, so that the list does not show files of a group other than the current one.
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
    // The search gave one source, so the added record becomes row 1. Its id "1x" starts with a
    // digit but must be refused as a whole, not read as 1.
    f.form->ListBox1->Items().Add(MakeSourceRecord("1x", MakeFileRecord(f.tree.Path("a"), 1), "1"));
    WindowFixture::ClickRow(f.form->ListBox1, 1);
    QCOMPARE(f.desktop.errors, QStringList{"'1x' is not a valid integer value."});
    // Unlike with a missing group file, the rows on show stay: the id already fails as a number,
    // before the list is emptied for another group.
    QCOMPARE(f.Shown(), shown);
  }

  // --- Popup menus ---

  void popupCommandsAreOnExactlyWhenTheListHasRows_data() {
    QTest::addColumn<int>("menu_number");
    QTest::addColumn<bool>("rows");
    QTest::addColumn<QStringList>("items");
    // These are the object names of the menu's commands, which the test uses to find them; the
    // count of items checked at its end must match these lists plus the separators.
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
    // Having rows is enough to enable the commands; none of them waits for a selection.
    QCOMPARE(list->SelCount(), 0);
    std::vector<QAction*> separators;
    for (QAction* item : menu->actions()) {
      // Each item starts in the state opposite to the one expected, so a command passes only if
      // the aboutToShow handler really sets it. A separator has to keep this opposite state, which
      // shows that the handler leaves separators alone.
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
    // Fails when the menu holds a command that the expected list does not name, so a new command
    // has to be added to the data as well.
    QCOMPARE(menu->actions().size(), qsizetype(items.size() + separators.size()));
  }

  // --- Opening files ---

  void aDoubleClickOpensTheRowsFileOnlyWhenItIsAFile_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("opened");
    QTest::newRow("file") << "file" << true;
    QTest::newRow("file with record characters") << "odd name" << true;
    QTest::newRow("name not in UTF-8") << "CP1250 name" << true;
    QTest::newRow("missing file") << "missing" << false;
    // A directory exists at the path, but it is not opened: the row must lead to a file, not just
    // to something that exists.
    QTest::newRow("folder") << "folder" << false;
  }

  void aDoubleClickOpensTheRowsFileOnlyWhenItIsAFile() {
    QFETCH(QString, what);
    QFETCH(bool, opened);
    WindowFixture f;
    // The names are given as bytes. The CP1250 one is not valid UTF-8, and the odd one contains
    // the characters that records and URLs give a meaning to.
    std::string path = f.tree.Path(what == "odd name"      ? "a<b>%3C\n.txt"
                                   : what == "CP1250 name" ? "\xB3\xF3 \xEA.txt"
                                                           : "a.txt");
    if (what != "missing" && what != "folder")
      f.tree.Write(path.substr(f.tree.Folder().size()), "x");
    // For "missing" nothing is created at all, while "folder" puts a directory where the record
    // says a file is.
    if (what == "folder") f.tree.Mkdir("a.txt");
    f.form->ListBox2->Items().Add(MakeFileRecord(f.tree.Path("other"), 1));
    f.form->ListBox2->Items().Add(MakeFileRecord(path, 1));
    Show(f);
    const QRect row = f.form->ListBox2->visualRect(f.form->ListBox2->model()->index(1, 0));
    QTest::mouseDClick(f.form->ListBox2->viewport(), Qt::LeftButton, {}, row.center());
    // The record under test is in row 1 with another above it, so the double-click has to move the
    // focus first for the right file to open.
    QCOMPARE(f.form->ListBox2->ItemIndex(), 1);
    QVERIFY(f.desktop.errors.isEmpty());
    if (!opened) {
      QVERIFY(f.desktop.opened.isEmpty());
      return;
    }
    QCOMPARE(f.desktop.opened.size(), 1);
    // The shell is handed the URL's encoded form, which names the file by its very bytes.
    const QUrl url = f.desktop.opened[0];
    QVERIFY(url.isLocalFile());
    QVERIFY(url.toEncoded().startsWith("file:///"));
    QCOMPARE(QByteArray::fromPercentEncoding(url.toEncoded().mid(int(strlen("file://")))),
             QByteArray::fromStdString(path));
    // fromUtf8 replaces the invalid bytes of the CP1250 name, so a URL built that way would name a
    // different file and cannot serve as the expected value.
    if (what != "CP1250 name") {
      QCOMPARE(url, QUrl::fromLocalFile(QString::fromUtf8(path)));
    }
  }

  void aDoubleClickOnASourceShowsItsGroupThenOpensIt() {
    WindowFixture f;
    SearchGroups(f, 3, 2);
    Show(f);
    // Group 0 is shown first, so the group of row 2 found afterwards must come from the
    // double-click, whose first press acts as a click.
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
    // Shift selects rows 0 to 2; the Ctrl+click that follows takes row 1 out again but leaves the
    // focus on it. The file opened has to be that of row 1, which is not selected, and not those
    // of rows 0 and 2, which are.
    WindowFixture::ClickRow(list, 2, Qt::ShiftModifier);
    WindowFixture::ClickRow(list, 1, Qt::ControlModifier);  // deselected, and focused
    QCOMPARE(SelectedRows(list), (Rows{0, 2}));
    emit menu->aboutToShow();
    FindItem(menu, menu_number == 1 ? "Otwrzplik2" : "Otwrzplik1")->trigger();
    QCOMPARE(
        f.desktop.opened,
        QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(RecordPath(list->Items().Get(1))))});
  }

  // --- Any name, any length ---

  void rowsShowEveryNameReadablyAndWhole_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("window_width");  // 0: the row ends just after the 255th byte's glyph
    const QString r(QChar::ReplacementCharacter);
    // The literal is split before the "d" because a hex escape takes in every hex digit that
    // follows, so "\xF3d" would be read as one escape. The three bytes that are no UTF-8 are each
    // shown as a replacement character.
    QTest::newRow("CP1250 bytes") << QByteArray(
                                         "\xB3\xF3"
                                         "d\xBC.txt")
                                  << r + r + "d" + r + ".txt" << 575;
    // A line break or tab drawn as such would break up or shift the single-line row, so each
    // control character is expected as a replacement character.
    QTest::newRow("line break and tab")
        << QByteArray("a\nb\tc\r.txt") << "a" + r + "b" + r + "c" + r + ".txt" << 575;
    // Long rows are measured in parts cut in the middle of characters.
    QByteArray wide = "a";
    while (wide.size() < 100000) wide += "\xC5\xBC\xC3\xB3";
    // The one-byte "a" in front puts every two-byte character at an odd offset, so a cut at any
    // even number of bytes, such as 256, falls in the middle of a character.
    QTest::newRow("long, wide characters") << wide << QString::fromUtf8(wide) << 575;
    QByteArray narrow;
    while (narrow.size() < 100000) narrow += "il.\xC5\x82";
    QTest::newRow("long, narrow characters, wide window")
        << narrow << QString::fromUtf8(narrow) << 1900;
    QByteArray mixed;
    while (mixed.size() < 100000) mixed += "\xB3\xC5\xBC\xF3\x80";
    // Valid two-byte characters stand between bytes that are no UTF-8 and a sequence broken off
    // early. The row must show the same replacements that fromUtf8 makes for the name as a whole,
    // wherever the row's text was cut for measuring.
    QTest::newRow("long, bytes that are no text") << mixed << QString::fromUtf8(mixed) << 575;
    QByteArray edge(255, '.');
    while (edge.size() < 100000) edge += "\xC5\xBC";
    // After 255 dots the first two-byte character takes up bytes 256 and 257. The width is set so
    // that just the start of this character is visible, and a text cut after 256 bytes would show
    // a replacement character there.
    QTest::newRow("long, a character cut at the edge") << edge << QString::fromUtf8(edge) << 0;
  }

  void rowsShowEveryNameReadablyAndWhole() {
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QFETCH(int, window_width);
    WindowFixture f;
    TListBox* list = f.form->ListBox2;
    list->Items().Add(MakeFileRecord(f.tree.Path("first"), 1));
    const std::string path = f.tree.Path(name.toStdString());
    list->Items().Add(MakeFileRecord(path, 1));
    f.ChooseTree();
    // For width 0 the form starts at 1200 pixels and gets its final width after it is shown, when
    // the viewport's real width can be read.
    f.form->resize(window_width > 0 ? window_width : 1200, 461);
    Show(f);
    if (window_width == 0) {
      // The first 255 bytes fit with two pixels to spare: what follows shows in part.
      const int width = 4 + QFontMetrics(list->font()).horizontalAdvance(shown.left(255)) + 2;
      // Widens or narrows the form by the difference between the wanted and the present viewport
      // width, which works as long as the list grows with the form pixel for pixel. The check
      // below waits until that width is reached.
      f.form->resize(f.form->width() + width - list->viewport()->width(), 461);
      QTRY_COMPARE(list->viewport()->width(), width);
    }
    // Row 1 is compared because the caret, and with it perhaps the focus frame, is on row 0.
    const auto [painted, expected] = PaintedAndExpected(list, 1, shown);
    QCOMPARE(painted, expected);
    // The replacement characters exist only in what is painted; the record still has to hold the
    // name's own bytes, or the file could no longer be opened or deleted.
    QCOMPARE(RecordPath(list->Items().Get(1)), path);
  }

  void aRowsTooltipTellsItsStoryAsTheFileIsNow() {
    WindowFixture f;
    const std::string content(1536, 'k');
    // The tooltip is HTML, so the name has to be escaped: unescaped, the <b> would vanish from the
    // text and &amp; would come out as a bare ampersand.
    f.tree.Write("sub/a<b>&amp;.txt", content);
    f.tree.Write("sub/c.txt", content);
    f.tree.Write("d.txt", content);
    f.ChooseTree();
    f.form->CheckBox1->setChecked(true);
    f.Search();
    QCOMPARE(f.Sources().size(), size_t(1));
    Show(f);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    QCOMPARE(f.Shown().size(), size_t(2));
    const std::string source = RecordPath(f.Sources()[0]);
    const std::string duplicate = RecordPath(f.Shown()[1]);
    // The two files get different times, so a tooltip that read the wrong file would show.
    const QString source_time = SetModified(source, 1700000000);
    const QString duplicate_time = SetModified(duplicate, 1600000000);
    // Two duplicates of 1536 bytes each take 3072 bytes, which is 3.0 KiB, written with a decimal
    // comma.
    const QString duplicates = QStringLiteral("Powtórki : 2, zajmują 3,0 KiB (3072 B)");

    // The source's tooltip has four lines, the last about its duplicates; a duplicate's has only
    // the first three.
    QCOMPARE(RowToolTipAt(f.form->ListBox1, 0),
             (QStringList{QString::fromStdString(source), "Rozmiar : 1,5 KiB (1536 B)",
                          "Zmodyfikowano : " + source_time, duplicates}));
    QCOMPARE(RowToolTipAt(f.form->ListBox2, 1),
             (QStringList{QString::fromStdString(duplicate), "Rozmiar : 1,5 KiB (1536 B)",
                          "Zmodyfikowano : " + duplicate_time}));

    // Asked for again, it reads the file again: changed, or gone.
    f.tree.Write(duplicate.substr(f.tree.Folder().size()), "ten bytes!");
    // value(1) is the second line, or an empty string when there are fewer lines, so a missing
    // tooltip fails the comparison and does not crash the test.
    QCOMPARE(RowToolTipAt(f.form->ListBox2, 1).value(1), QStringLiteral("Rozmiar : 10 B"));
    QVERIFY(std::filesystem::remove(source));
    // When the file is gone, one line replaces its size and time, but the line about the
    // duplicates stays. It still says 3072 bytes although one duplicate now has 10, so these
    // numbers come from the record and not from the disk.
    QCOMPARE(RowToolTipAt(f.form->ListBox1, 0),
             (QStringList{QString::fromStdString(source), "Plik nie istnieje", duplicates}));
    // A folder at the path is no file either.
    std::filesystem::remove(duplicate);
    // The file has to be removed first, since a directory cannot be created under a name that a
    // file still holds.
    std::filesystem::create_directory(duplicate);
    QCOMPARE(RowToolTipAt(f.form->ListBox2, 1).value(1), QStringLiteral("Plik nie istnieje"));

    // Below the rows there is none.
    QCOMPARE(ToolTipAt(f.form->ListBox2, QPoint(20, f.form->ListBox2->viewport()->height() - 5)),
             QStringList{});
  }

  void tooltipSizesInTheirUnits_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("line");
    QTest::newRow("empty") << qint64(0) << "Rozmiar : 0 B";
    // Below 1024 bytes the exact number is all there is; from 1024 on, the line gives the rounded
    // size with the exact bytes in brackets.
    QTest::newRow("under a kibibyte") << qint64(1023) << "Rozmiar : 1023 B";
    QTest::newRow("a kibibyte") << qint64(1024) << "Rozmiar : 1,0 KiB (1024 B)";
    // 5 * 1048576 + 104858 = 5347738 bytes, just over 5.1 MiB. The groups of three digits are
    // joined by non-breaking spaces, so that the number is not split between lines.
    QTest::newRow("mebibytes") << qint64(5 << 20) + 104858
                               << QString::fromUtf8("Rozmiar : 5,1 MiB (5\u00A0347\u00A0738 B)");
    // The cast comes before the shift because 3 << 30 does not fit in a 32-bit int.
    QTest::newRow("gibibytes") << (qint64(3) << 30)
                               << QString::fromUtf8(
                                      "Rozmiar : 3,0 GiB (3\u00A0221\u00A0225\u00A0472 B)");
  }

  void tooltipSizesInTheirUnits() {
    QFETCH(qint64, size);
    QFETCH(QString, line);
    TempDir tree;
    // A sparse file takes no room for its size.
    const std::string path = tree.Write("f", "");
    std::filesystem::resize_file(path, std::uintmax_t(size));
    // The record gives the size as 1, yet the line has to tell the size the file has on the disk.
    // RowToolTip is called directly, so no window is needed.
    QCOMPARE(ToolTipLines(RowToolTip(MakeFileRecord(path, 1), false)).value(1), line);
  }

  // The verb agrees with the count as Polish numerals want it: 1 and 5 or more (12-14 too) take
  // "zajmuje", 2-4 (22-24, 102-104 too) "zajmują".
  void tooltipVerbAgreesWithTheCopies_data() {
    QTest::addColumn<int>("copies");
    QTest::addColumn<QString>("verb");
    // 12, 13, 14 and 112 end in 2 to 4 but belong here, as the last two digits decide; 21 goes
    // here too, although it ends in 1.
    for (const int copies : {1, 5, 11, 12, 13, 14, 21, 25, 111, 112, 1000}) {
      QTest::addRow("%d", copies) << copies << "zajmuje";
    }
    for (const int copies : {2, 3, 4, 22, 24, 102, 104, 1002}) {
      QTest::addRow("%d", copies) << copies << "zajmują";
    }
  }

  void tooltipVerbAgreesWithTheCopies() {
    QFETCH(int, copies);
    QFETCH(QString, verb);
    TempDir tree;
    const std::string record =
        MakeSourceRecord("0", MakeFileRecord(tree.Path("gone"), 1), std::to_string(copies));
    // One byte each: the copies take as many bytes as there are copies.
    QCOMPARE(ToolTipLines(RowToolTip(record, true)).value(2),
             QString("Powtórki : %1, %2 %1 B").arg(copies).arg(verb));
  }

  void aHandEditedRowsTooltipShowsThePathCutVisibly() {
    // Appended, not added: g++ 12 warns falsely (-Wrestrict) about operator+ here.
    const std::string path = std::string("/").append(100000, 'x');
    const QStringList lines = ToolTipLines(RowToolTip(MakeFileRecord(path, 1), false));
    QCOMPARE(lines.size(), 2);
    // Of the 100001 characters the tooltip shows the first 4096, with an ellipsis to mark the cut.
    // Only two lines are expected because no such file exists.
    QCOMPARE(lines[0], QString::fromStdString(path.substr(0, 4096)) + QChar(0x2026));
    QCOMPARE(lines[1], QStringLiteral("Plik nie istnieje"));
  }

  void aDoubleClickOnAnEmptyListIsAnIndexError_data() { EachList(); }

  void aDoubleClickOnAnEmptyListIsAnIndexError() {
    QFETCH(QString, list_name);
    WindowFixture f;
    TListBox* list = list_name == "ListBox1" ? f.form->ListBox1 : f.form->ListBox2;
    Show(f);
    // On a list with rows a double-click on the blank part opens the caret row's file; here there
    // is no caret row, and its index, -1, ends up in the error text.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    // ")" sorts before ".", so the display adds no full stop.
    QCOMPARE(f.desktop.errors, QStringList{"List index out of bounds (-1)"});
    QVERIFY(f.desktop.opened.isEmpty());
    QCOMPARE(list->Items().Count(), 0);
  }
};

// Comes after the complete class, as does the moc file included below: a class with Q_OBJECT
// defined in a .cpp file needs its generated code compiled in the same file.
KLONYX_WINDOW_TEST_MAIN(ResultListsTest)
#include "result_lists_test.moc"
