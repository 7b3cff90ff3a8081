// SPDX-License-Identifier: MIT
// The main window: its controls, layout, start, close, folder choice and the exception display.
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSplitterHandle>
#include <QTimer>

#include "aboutformex/aboutformex.h"
#include "main_window/menu_hot_keys.h"
#include "platform/qt/file_names.h"

#include "window_fixture.h"

using namespace klonyx;

namespace {

// Throws from inside event delivery, as a failing handler would.
class ThrowingObject : public QObject {
 public:
  // `standard` picks what leaves event(): true gives a std::runtime_error with a text, false a
  // plain int, which carries no text to show.
  explicit ThrowingObject(bool standard) : standard_(standard) {}
  bool event(QEvent* event) override {
    // Only QEvent::User throws, so the other events Qt sends the object on its own take the usual
    // path and cannot disturb a test.
    if (event->type() != QEvent::User) return QObject::event(event);
    if (standard_)
      throw std::runtime_error("Cannot open file \"/x/0.dgrp\". No such file or directory");
    // An int does not derive from std::exception, so a handler that catches only that base would
    // let it through.
    throw 42;
  }

 private:
  bool standard_;
};

// Shows the form and gives its splitter's handle; nullptr when the window never showed.
QSplitterHandle* ShownSplitterHandle(TForm1& form) {
  // The handle gets its final place only when the window is laid out, so the form is shown and
  // waited for first. Callers check for nullptr before they drag.
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return nullptr;
  // A QSplitter counts handles by the widget to their right: handle(0) stays hidden at the left
  // edge, and handle(1) is the grip between the two lists.
  return form.Splitter1->handle(1);
}

// Drags the splitter's grip `dx` pixels to the right, pressing Escape on the way when asked.
void DragSplitter(QSplitterHandle* handle, int dx, bool cancel = false) {
  // Both points are in the handle's own coordinates, so `dx` is a distance from the grip's present
  // place. To aim at a place in the splitter, a caller subtracts handle->x() first: with the grip
  // at 281, 20 - 281 = -261 brings it to 20.
  const QPoint start = handle->rect().center();
  const QPoint end = start + QPoint(dx, 0);
  QTest::mousePress(handle, Qt::LeftButton, {}, start);
  QTest::mouseMove(handle, end);
  if (!cancel) {
    QTest::mouseRelease(handle, Qt::LeftButton, {}, end);
    return;
  }
  // Escape comes while the button is still down. The further 30 pixels make a drag that was not
  // cancelled end somewhere else than where Escape found it, and the release then ends the
  // gesture, so that the next drag starts with no button held.
  QTest::keyClick(handle, Qt::Key_Escape);
  QTest::mouseMove(handle, end + QPoint(30, 0));  // ignored once cancelled
  QTest::mouseRelease(handle, Qt::LeftButton, {}, end + QPoint(30, 0));
}

}  // namespace

// Qt Test runs each private slot as a test; a slot with a partner named `..._data` runs once for
// each row that the partner adds. The class has no fields, so tests pass nothing to one another
// through it.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Everything here is read before the form is shown or a button is clicked, so these are the
  // values the form is created with.
  void startsEmptyWithEveryControlAsDesigned() {
    WindowFixture f;
    TForm1& form = *f.form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Klonyx v1.0.4"));
    QCOMPARE(form.size(), QSize(575, 461));
    QCOMPARE(form.minimumWidth(), 575);
    QCOMPARE(form.SearchFolder, std::string());
    QCOMPARE(form.CurrentGroupId, 0);
    QVERIFY(form.FileList.Empty() && form.GroupList.Empty());
    QVERIFY(form.ProgramFolder.ends_with('/'));

    QCOMPARE(form.Label1->text(), QStringLiteral("Pliki źródłowe :"));
    QCOMPARE(form.Label2->text(), QStringLiteral("Powtórki pliku :"));
    QCOMPARE(form.Label3->text(), QStringLiteral("Katalog :"));
    QCOMPARE(form.Label3->geometry(), QRect(110, 0, 427, 13));
    QVERIFY(form.Edit1->isReadOnly());
    QVERIFY(form.Edit1->text().isEmpty() && form.Edit1->Hint().empty());
    QVERIFY(form.Edit1->font().bold());
    QCOMPARE(form.Edit1->palette().color(QPalette::Base), QColor(250, 255, 253));
    QCOMPARE(form.Edit1->geometry(), QRect(110, 12, 427, 22));

    // The captions are UTF-8 bytes and need QString::fromUtf8() below. The boxes stand in their
    // order from left to right, CheckBox3 before CheckBox2, which is also their order for Tab.
    const struct {
      QCheckBox* box;
      const char* caption;
      QRect place;
    } boxes[] = {{form.CheckBox1, "Przeszukaj podkatalogi", {8, 40, 145, 17}},
                 {form.CheckBox3, "Porównania rozszerzeń", {159, 40, 138, 17}},
                 {form.CheckBox2, "Odwrotne wyszukiwanie", {312, 40, 145, 17}}};
    for (const auto& b : boxes) {
      QCOMPARE(b.box->text(), QString::fromUtf8(b.caption));
      QCOMPARE(b.box->geometry(), b.place);
      QVERIFY(!b.box->isChecked());
    }

    QCOMPARE(form.BitBtn1->text(), QStringLiteral("Wybierz"));
    QCOMPARE(form.BitBtn2->text(), QStringLiteral("Szukaj powtórek w wybranym katalogu"));
    QVERIFY(form.BitBtn3->text().isEmpty());
    QCOMPARE(form.BitBtn3->toolTip(), QStringLiteral("Informacje o programie"));
    for (QPushButton* button : {form.BitBtn1, form.BitBtn2, form.BitBtn3}) {
      QVERIFY(!button->icon().isNull());
      // A default button would answer Return pressed elsewhere in the window. Here Return belongs
      // to the button that has the focus, as enterAndSpacePressTheFocusedButton() checks.
      QVERIFY(!button->isDefault() && !button->autoDefault());
    }

    for (TListBox* list : {form.ListBox1, form.ListBox2}) {
      QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
      QCOMPARE(list->palette().color(QPalette::Base), QColor(255, 255, 252));
      // Liberation Sans has the same letter widths as Arial and stands in for it on systems
      // without it, so either family is accepted.
      QVERIFY(QStringList({"Arial", "Liberation Sans"}).contains(list->font().family()));
      QCOMPARE(list->font().pixelSize(), 11);
      QCOMPARE(list->Items().Count(), 0);
      QCOMPARE(list->ItemIndex(), -1);
    }
    // The form is not shown in this test, so isVisible() would be false for each of its children.
    // isVisibleTo(&form) asks whether the bar would appear if the form did.
    QVERIFY(!form.ProgressBar1->isVisibleTo(&form));
    QCOMPARE(form.ProgressBar1->minimum(), 0);
    QCOMPARE(form.ProgressBar1->maximum(), 100);
    QCOMPARE(form.ProgressBar1->value(), 0);
    QCOMPARE(form.Splitter1->handleWidth(), 3);
  }

  void popupMenusHoldTheirItemsInOrder() {
    WindowFixture f;
    // Puts each action into one string, "object name|caption or - for a separator|icon or
    // nothing", so that one comparison covers order, names, hot keys and icons.
    auto describe = [](QMenu* menu) {
      QStringList items;
      for (QAction* action : menu->actions()) {
        items << action->objectName() + "|" + (action->isSeparator() ? "-" : action->text()) + "|" +
                     (action->icon().isNull() ? "" : "icon");
      }
      return items;
    };
    // Hot keys in this menu: "Otwórz" takes O and the first "Usuń" takes U. The last caption finds
    // its U taken and moves on to s, giving "U&suń".
    QCOMPARE(
        describe(f.form->PopupMenu1),
        QStringList({"Otwrzplik2|&Otwórz plik|icon", "N1|-|",
                     "Usupowtrkitegopliku1|&Usuń powtórki zaznaczonego pliku(ów)|icon", "N4|-|",
                     "Usupowtrkiwszystkichplikw1|U&suń powtórki wszystkich plików|icon"}));
    // Each item's hot key: the first letter of its caption that no item above it took.
    QCOMPARE(describe(f.form->PopupMenu2),
             QStringList({"Otwrzplik1|&Otwórz plik|icon",
                          "Ustawjakoplikrdowy1|&Ustaw jako plik źródłowy|icon", "N2|-|",
                          "Usutenplik1|U&suń zaznaczony plik(i)|icon", "N3|-|",
                          "Usuwszystkiepowtrkizlisty1|Usuń &wszystkie powtórki z tej listy|icon"}));
    QCOMPARE(f.form->ImageList2.size(), 3);
    // A QIcon can be not null and still have nothing to paint, so the test asks for a real 16 by
    // 16 pixmap.
    for (const QIcon& icon : f.form->ImageList2) QVERIFY(!icon.pixmap(16, 16).isNull());
  }

  // `taken` holds the letters used so far, in upper case and without separators. `taken_after` is
  // that string with the new letter appended, or unchanged when no letter was free.
  void aHotKeyIsTheFirstLetterNotYetTaken_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("marked");
    QTest::addColumn<QString>("taken_after");
    QTest::newRow("first letter free") << "Otwórz plik"
                                       << ""
                                       << "&Otwórz plik"
                                       << "O";
    QTest::newRow("taken without case") << "usuń"
                                        << "U"
                                        << "u&suń"
                                        << "US";
    // U is taken, ń and the space pass, then ż, ó and ł pass as well, so the mark lands on the w
    // at the very end.
    QTest::newRow("letters outside ASCII pass") << "Uń żółw"
                                                << "U"
                                                << "Uń żół&w"
                                                << "UW";
    QTest::newRow("a space passes") << "Us x"
                                    << "US"
                                    << "Us &x"
                                    << "USX";
    QTest::newRow("a digit counts") << "ó 2 b"
                                    << ""
                                    << "ó &2 b"
                                    << "2";
    QTest::newRow("none left") << "Usuń"
                               << "US"
                               << "Usuń"
                               << "US";
    // A single & in a caption would itself mark a hot key. It is doubled to show as a plain &, and
    // the search goes on behind it to B.
    QTest::newRow("own ampersand doubled") << "A & B"
                                           << "A"
                                           << "A && &B"
                                           << "AB";
  }

  void aHotKeyIsTheFirstLetterNotYetTaken() {
    QFETCH(QString, caption);
    QFETCH(QString, taken);
    QFETCH(QString, marked);
    QFETCH(QString, taken_after);
    QCOMPARE(WithAutomaticHotKey(caption, taken), marked);
    // WithAutomaticHotKey() also changes `taken`, its second argument, which is how a menu carries
    // the used letters from one item to the next. This check has to come after the call.
    QCOMPARE(taken, taken_after);
  }

  void tabMovesThroughControlsInDesignedOrder() {
    WindowFixture f;
    TForm1& form = *f.form;
    const QList<QWidget*> order = {form.ListBox1,  form.ListBox2,  form.BitBtn1,
                                   form.CheckBox1, form.CheckBox3, form.CheckBox2,
                                   form.BitBtn2,   form.Edit1,     form.BitBtn3};
    // The controls Tab stops at, in chain order, once round.
    QList<QWidget*> stops = {form.ListBox1};
    // The focus chain is a ring, so the walk ends when it is back at ListBox1, which is already in
    // `stops`.
    for (QWidget* w = form.ListBox1->nextInFocusChain(); w != form.ListBox1;
         w = w->nextInFocusChain()) {
      // The chain also holds widgets that Tab skips, so each one is tested for the TabFocus bit;
      // policies such as StrongFocus contain that bit too.
      if (w->focusPolicy() & Qt::TabFocus) stops << w;
    }
    QCOMPARE(stops, order);
    QCOMPARE(form.ProgressBar1->focusPolicy(), Qt::NoFocus);
  }

  void layoutFollowsTheWidthButTopRowStays() {
    WindowFixture f;
    TForm1& form = *f.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The lists sit inside panels, so their own y() would be relative to a panel. mapTo() gives
    // the bottom edge in the form's coordinates, comparable with the form's height.
    auto list_bottom = [&](TListBox* list) {
      return list->mapTo(&form, QPoint(0, list->height())).y();
    };
    // The hidden progress bar takes no space, so the lists reach down to the window's edge.
    QCOMPARE(list_bottom(form.ListBox1), form.height());
    QCOMPARE(form.BitBtn2->geometry(), QRect(0, 65, 575, 25));

    form.resize(800, 600);
    // A resize reaches the layout through events, so the first check after it retries until the
    // new width arrives; the plain checks below can then rely on it.
    QTRY_COMPARE(form.BitBtn2->width(), 800);
    QCOMPARE(form.BitBtn3->geometry(), QRect(543, 9, 25, 25));
    QCOMPARE(form.BitBtn1->geometry(), QRect(8, 9, 96, 25));
    QCOMPARE(form.Edit1->geometry(), QRect(110, 12, 427, 22));
    QCOMPARE(form.Panel3->width(), 281);  // the source list keeps its width
    // What the source list and the grip leave: 800 - 281 - 3 = 516. The whole gain in width goes
    // to the list on the right.
    QCOMPARE(form.Panel4->width(), 800 - 281 - 3);
    QCOMPARE(list_bottom(form.ListBox2), 600);

    form.ProgressBar1->setVisible(true);
    // Once visible, the bar takes 18 pixels at the bottom and both lists end above it.
    QTRY_COMPARE(list_bottom(form.ListBox1), 600 - 18);
    QCOMPARE(form.ProgressBar1->geometry(), QRect(0, 600 - 18, 800, 18));

    form.resize(300, 300);  // never narrower than at creation
    QTRY_COMPARE(form.height(), 300);
    QCOMPARE(form.width(), 575);

    // No lowest height: the lists give way first, and the top panel keeps its strip whole, cut
    // off by the window's edge once the window is lower than it, never squeezed or covered.
    QCOMPARE(form.minimumHeight(), 0);
    for (const bool bar : {true, false}) {
      form.ProgressBar1->setVisible(bar);
      // Top panel and bar need 90 + 18 = 108 pixels together, so the heights lie on both sides of
      // that, and of 90 for the run without the bar. At 110 with the bar the lists get 2 pixels,
      // at 100 they get none.
      for (const int height : {200, 173, 150, 120, 110, 100, 60, 40}) {
        form.resize(575, height);
        QTRY_COMPARE(form.height(), height);
        QCOMPARE(form.Panel1->geometry(), QRect(0, 0, 575, 90));
        QCOMPARE(form.BitBtn2->geometry(), QRect(0, 65, 575, 25));
        QCOMPARE(form.CheckBox1->geometry(), QRect(8, 40, 145, 17));
        // At 200 with the bar this is 200 - 90 - 18 = 92. At 100 it would be -8, and a widget's
        // height stops at 0.
        const int lists = std::max(0, height - 90 - (bar ? 18 : 0));
        QCOMPARE(form.Panel2->height(), lists);
        // With no height left for the lists, the places of the lists' panel and of the bar are
        // left open; only the top panel is still checked.
        if (lists > 0) QCOMPARE(form.Panel2->y(), 90);
        if (bar && lists > 0)
          QCOMPARE(form.ProgressBar1->geometry(), QRect(0, height - 18, 575, 18));
      }
    }
  }

  // Disabled, the folder box greys its text as every other control; enabled, it is black.
  void theFolderBoxLooksDisabledWhileDisabled() {
    WindowFixture f;
    TForm1& form = *f.form;
    // Without a folder the box is empty and there would be no text to measure.
    f.ChooseFolder("/tmp");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Renders the box and returns the grey value of its darkest pixel, 0 for black and 255 for
    // white. A margin of 4 pixels on each side keeps the frame from being taken for text.
    const auto darkest_text = [&] {
      const QImage image = form.Edit1->grab().toImage();
      int darkest = 255;
      for (int y = 4; y < image.height() - 4; ++y) {
        for (int x = 4; x < image.width() - 4; ++x)
          darkest = std::min(darkest, qGray(image.pixel(x, y)));
      }
      return darkest;
    };
    QCOMPARE(form.Edit1->palette().color(QPalette::Active, QPalette::Text), QColor(Qt::black));
    QCOMPARE(darkest_text(), 0);
    form.Edit1->setEnabled(false);
    // The palette check shows that the disabled colour is the application's own. The pixel check
    // after it shows that this colour is really painted, which a palette alone does not prove.
    QCOMPARE(form.Edit1->palette().color(QPalette::Disabled, QPalette::Text),
             QApplication::palette(form.Edit1).color(QPalette::Disabled, QPalette::Text));
    QVERIFY2(darkest_text() > 64, "the text stays black");
  }

  void splitterCollapsesTheSourceListBelowThirtyPixels() {
    WindowFixture f;
    TForm1& form = *f.form;
    QSplitterHandle* handle = ShownSplitterHandle(form);
    QVERIFY(handle != nullptr);
    QSignalSpy moved(form.Splitter1, &QSplitter::splitterMoved);
    // Aims the grip at x = 20, below the limit of 30, so the list must snap shut to 0 and not stop
    // at 20.
    DragSplitter(handle, 20 - handle->x());
    QTRY_COMPARE(form.Splitter1->sizes().at(0), 0);
    // With the source list gone, the right panel starts directly behind the grip, at x = 3.
    QCOMPARE(form.Panel4->x(), form.Splitter1->handleWidth());
    QVERIFY(!moved.isEmpty());
    // handle->x() is read again because the grip has moved: from the left edge this drags it back
    // out by about 150 pixels, which opens the collapsed list.
    DragSplitter(handle, 150 - handle->x());
    QTRY_VERIFY(form.Splitter1->sizes().at(0) > 100);
    QCOMPARE(form.Panel3->width(), form.Splitter1->sizes().at(0));
  }

  void escapeCancelsASplitterDragWhichStillEnds() {
    WindowFixture f;
    TForm1& form = *f.form;
    QSplitterHandle* handle = ShownSplitterHandle(form);
    QVERIFY(handle != nullptr);
    QSignalSpy moved(form.Splitter1, &QSplitter::splitterMoved);
    DragSplitter(handle, 120, /*cancel=*/true);
    // A cancelled drag still emits splitterMoved once, so code that waits for the end of a drag is
    // not left waiting, while the width is back at 281.
    QCOMPARE(moved.count(), 1);
    QCOMPARE(form.Panel3->width(), 281);

    // The next drag works as before.
    DragSplitter(handle, 100);
    // The spy keeps counting over both drags: one signal for the cancelled one and one for this.
    QCOMPARE(moved.count(), 2);
    QVERIFY(qAbs(form.Panel3->width() - (281 + 100)) <= 1);  // within the grip's own pixel
  }

  void closeDeletesGroupFilesLeftByAnyRun() {
    WindowFixture f;
    // These files are written by the test, and the form's GroupList is empty, so closing has to
    // find them by name in the program folder and not from what this run remembers. The file
    // without the .dgrp ending must survive.
    f.program_dir.Write("0.dgrp", "x");
    f.program_dir.Write("17.dgrp", "y");
    f.program_dir.Write("klonyx", "the program");
    f.form->show();
    QVERIFY(f.form->close());
    QVERIFY(!std::filesystem::exists(f.program_dir.Path("0.dgrp")));
    QVERIFY(!std::filesystem::exists(f.program_dir.Path("17.dgrp")));
    QVERIFY(std::filesystem::exists(f.program_dir.Path("klonyx")));
  }

  void folderChoiceEndsInOneSlashAndCancelKeepsIt() {
    WindowFixture f;
    TForm1& form = *f.form;
    // The steps build on each other, each starting from the folder the step before left. "/" must
    // not become "//", and a null answer stands for a cancelled browser.
    const struct {
      QString answer;
      const char* expected;
    } steps[] = {{QStringLiteral("/"), "/"},
                 {QStringLiteral("/data"), "/data/"},
                 {QString(), "/data/"},  // cancelled: the earlier choice stays everywhere
                 {QStringLiteral("/zażółć/gęślą"), "/zażółć/gęślą/"},
                 {QStringLiteral("/<b>x&y"), "/<b>x&y/"}};
    for (const auto& step : steps) {
      f.desktop.folder_answers.push_back(step.answer);
      form.BitBtn1->click();
      // The folder is kept in several places: SearchFolder, the box's hint, its text and its
      // tooltip. They must change together, and on a cancel none of them may change.
      QCOMPARE(form.SearchFolder, std::string(step.expected));
      QCOMPARE(form.Edit1->Hint(), std::string(step.expected));
      QCOMPARE(form.Edit1->text(), QString::fromUtf8(step.expected));
      // Rich text with the name escaped: shown as it is named, never as markup.
      QCOMPARE(form.Edit1->toolTip(),
               "<qt>" + QString::fromUtf8(step.expected).toHtmlEscaped() + "</qt>");
    }
    // The browser opens at the folder held before each click: nothing at first, then "/", then
    // "/data/" twice, because the cancelled third step left it in place.
    QCOMPARE(f.desktop.browse_prompts.first(), QStringLiteral("Wybierz katalog"));
    QCOMPARE(f.desktop.browse_initial_folders,
             QStringList({"", "/", "/data/", "/data/", "/zażółć/gęślą/"}));
  }

  void folderChoiceKeepsTheExactBytesOfAnyName_data() {
    QTest::addColumn<QByteArrayList>("folders");  // made in the tree
    QTest::addColumn<QByteArrayList>("files");
    QTest::addColumn<QByteArray>("chosen");  // the folder the user picks, below the tree
    QTest::addColumn<QByteArray>("kept");    // what the window keeps, below the tree
    // A text path turns bytes that are no UTF-8 into U+FFFD (EF BF BD).
    QTest::newRow("CP1250 name") << QByteArrayList{"\xB3\xF3"} << QByteArrayList{}
                                 << QByteArray("\xB3\xF3") << QByteArray("\xB3\xF3/");
    // Names that are no text stand at the first and the last level, with valid UTF-8 between them,
    // so the real name has to be found level by level and not only for the last part.
    QTest::newRow("valid name below such a name")
        << QByteArrayList{"\xB3\xF3/za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87/\xE6"} << QByteArrayList{}
        << QByteArray("\xB3\xF3/za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87/\xE6")
        << QByteArray("\xB3\xF3/za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87/\xE6/");
    QTest::newRow("a file shows alike, only folders count")
        << QByteArrayList{"\xB3\xF3"} << QByteArrayList{"\xB3\xF4"} << QByteArray("\xB3\xF3")
        << QByteArray("\xB3\xF3/");
    // Here the text and the bytes agree, so U+FFFD in an answer is no proof that something was
    // lost; a folder really called that must be kept as it is.
    QTest::newRow("a name that is U+FFFD itself")
        << QByteArrayList{"\xEF\xBF\xBD"} << QByteArrayList{} << QByteArray("\xEF\xBF\xBD")
        << QByteArray("\xEF\xBF\xBD/");
    // All four names differ only in their spaces. Trimming the answer anywhere would pick one of
    // the other three, which exist too.
    QTest::newRow("spaces at either end")
        << QByteArrayList{" abc ", " abc", "abc ", "abc"} << QByteArrayList{} << QByteArray(" abc ")
        << QByteArray(" abc /");
    QTest::newRow("trailing space") << QByteArrayList{"abc ", "abc"} << QByteArrayList{}
                                    << QByteArray("abc ") << QByteArray("abc /");
    // No pick is sure: the dialog's answer stays.
    QTest::newRow("two folders show alike")
        << QByteArrayList{"\xB3\xF3", "\xB3\xF4"} << QByteArrayList{} << QByteArray("\xB3\xF3")
        << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD/");
  }

  void folderChoiceKeepsTheExactBytesOfAnyName() {
    QFETCH(QByteArrayList, folders);
    QFETCH(QByteArrayList, files);
    QFETCH(QByteArray, chosen);
    QFETCH(QByteArray, kept);
    WindowFixture f;
    // The folders must exist before the click, because the bytes lost in the dialog's text can
    // only be found again by looking at what is on the disk.
    for (const QByteArray& folder : folders) f.tree.Mkdir(folder.toStdString());
    for (const QByteArray& file : files) f.tree.Write(file.toStdString(), "x");
    // The dialog answers as text, as QFileDialog does.
    f.desktop.folder_answers.push_back(
        QFile::decodeName(QByteArray::fromStdString(f.tree.Path(chosen.toStdString()))));
    f.form->BitBtn1->click();
    const std::string expected = f.tree.Path(kept.toStdString());
    // Compared as QByteArray, since a conversion to QString would turn different invalid bytes
    // into the same U+FFFD and hide a mismatch.
    QCOMPARE(QByteArray::fromStdString(f.form->SearchFolder), QByteArray::fromStdString(expected));
    QCOMPARE(f.form->Edit1->Hint(), expected);
    QCOMPARE(f.form->Edit1->text(), klonyx::DisplayName(expected));
    // The browser opens at the folder itself the next time.
    f.desktop.folder_answers.push_back(QString());
    // The null answer cancels this second click, so it only records where the browser was asked to
    // open and leaves the folder alone.
    f.form->BitBtn1->click();
    QCOMPARE(f.desktop.browse_initial_folders.last(),
             QFile::decodeName(QByteArray::fromStdString(expected)));
  }

  void displayNamesShowEveryCharacter_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    const QString r = QString(QChar::ReplacementCharacter);
    // A hex escape in a C++ literal takes in every hex digit that follows it. These are followed
    // by a backslash, a full stop or the end; a letter from a to f directly behind one would
    // change the byte.
    QTest::newRow("Polish") << QByteArray("za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.txt")
                            << QString::fromUtf8("zażółć.txt");
    // Each byte that is no UTF-8 gets a replacement character of its own, so the length of the
    // name still shows.
    QTest::newRow("CP1250") << QByteArray("\xB3\xF3.txt") << r + r + ".txt";
    QTest::newRow("line breaks and tab")
        << QByteArray("a\nb\rc\td") << "a" + r + "b" + r + "c" + r + "d";
    // Eight bytes but five characters: three of one byte, then U+0085 in two bytes and the line
    // separator U+2028 in three. Each character gives one replacement.
    QTest::newRow("other controls")
        << QByteArray("\x01\x1B\x7F\xC2\x85\xE2\x80\xA8") << r + r + r + r + r;
    QTest::newRow("markup stays text") << QByteArray("<b>x</b> & y") << QString("<b>x</b> & y");
  }

  void displayNamesShowEveryCharacter() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(klonyx::DisplayName(bytes.toStdString()), shown);
  }

  void theRealBrowserStartsAtTheTopWithoutAFolderToShow_data() {
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("shown");
    const QString existing = QDir::tempPath();
    QTest::newRow("first use") << QString() << "/";
    QTest::newRow("folder gone") << existing + "/klonyx-no-such-folder"
                                 << "/";
    QTest::newRow("folder chosen before") << existing << existing;
  }

  void theRealBrowserStartsAtTheTopWithoutAFolderToShow() {
    QFETCH(QString, initial);
    QFETCH(QString, shown);
    QString directory;
    QTimer watcher;  // runs inside the dialog's own loop
    // BrowseForFolder() returns only when the dialog is closed, so the dialog has to be read and
    // closed from a timer that its loop serves.
    connect(&watcher, &QTimer::timeout, this, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // The timer may fire before the dialog is up; it then does nothing and tries again 10 ms
      // later.
      if (dialog == nullptr) return;
      directory = dialog->directory().absolutePath();
      dialog->reject();
    });
    watcher.start(10);
    // This test makes no WindowFixture and no FakeDesktop, so Current() is the real desktop and a
    // real QFileDialog opens.
    const std::optional<QString> answer = klonyx::Desktop::Current().BrowseForFolder(
        nullptr, QStringLiteral("Wybierz katalog"), initial);
    watcher.stop();
    QVERIFY(!answer);
    QCOMPARE(directory, shown);
  }

  // Qt's own browser lists no folder named by bytes that are no text; typed into its name box as
  // it shows such a name, the one folder of that form is taken.
  void theRealBrowserTakesATypedFolderNamedByBytesThatAreNoText_data() {
    QTest::addColumn<QByteArrayList>("folders");
    QTest::addColumn<QByteArray>("chosen");
    QTest::addColumn<bool>("taken");
    QTest::newRow("one folder of that form")
        << QByteArrayList{"\xB3\xF3", "ab"} << QByteArray("\xB3\xF3") << true;
    QTest::newRow("two folders of that form")
        << QByteArrayList{"\xB3\xF3", "\xB3\xF4"} << QByteArray("\xB3\xF3") << false;
    QTest::newRow("no such folder") << QByteArrayList{"ab"} << QByteArray("\xB3\xF3") << false;
  }

  void theRealBrowserTakesATypedFolderNamedByBytesThatAreNoText() {
    QFETCH(QByteArrayList, folders);
    QFETCH(QByteArray, chosen);
    QFETCH(bool, taken);
    TempDir tree;
    for (const QByteArray& folder : folders) tree.Mkdir(folder.toStdString());
    const std::string path = tree.Path(chosen.toStdString());
    bool typed = false;
    bool refused = false;
    QTimer watcher;  // runs inside the dialog's own loop
    connect(&watcher, &QTimer::timeout, this, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      // The message box is looked for first: while it is open it, and not the browser below it, is
      // the active modal widget, and it must be closed before the browser can be.
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        refused = true;  // "Directory not found"
        box->reject();
      } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        // A later tick that still finds the browser open means that the typed name was not taken.
        // Rejecting it ends the loop, and the test then sees no answer instead of hanging.
        if (typed) {
          dialog->reject();
          return;
        }
        typed = true;
        auto* name_box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name_box != nullptr);
        // For the name B3 F3 the box gets two U+FFFD, the same text that B3 F4 would give. That is
        // why two such folders side by side must be refused.
        name_box->setText(QFile::decodeName(QByteArray::fromStdString(path)));
        // Pressed once this watcher has returned: a refusal opens a box in a loop of its own.
        QTimer::singleShot(0, name_box, [name_box] { QTest::keyClick(name_box, Qt::Key_Return); });
      }
    });
    watcher.start(10);
    const std::optional<QString> answer = klonyx::Desktop::Current().BrowseForFolder(
        nullptr, QStringLiteral("Wybierz katalog"), QString::fromStdString(tree.Folder()));
    watcher.stop();
    QVERIFY(typed);
    QCOMPARE(answer.has_value(), taken);
    // A name that is not taken must also be reported to the user, and one that is taken must raise
    // no box.
    QCOMPARE(refused, !taken);
    if (taken) {
      // The answer is text, so FolderPathBytes() has to lead back to the bytes on the disk;
      // comparing the answer itself would accept the wrong folder.
      QCOMPARE(QByteArray::fromStdString(klonyx::FolderPathBytes(*answer)),
               QByteArray::fromStdString(path));
    }
  }

  // Spaces are part of a name: a folder typed with one at its end or start is that folder, and
  // not the one of the name without it, whether typed whole or as a name in the shown folder.
  void theRealBrowserTakesATypedFolderWithItsSpaces_data() {
    QTest::addColumn<QByteArrayList>("folders");
    QTest::addColumn<QByteArray>("typed");  // below the tree
    QTest::addColumn<bool>("whole_path");
    QTest::addColumn<bool>("focused");  // the name box while the text is typed
    QTest::newRow("trailing space") << QByteArrayList{"abc "} << QByteArray("abc ") << true << true;
    QTest::newRow("trailing space, the name without it beside")
        << QByteArrayList{"abc ", "abc"} << QByteArray("abc ") << true << true;
    QTest::newRow("trailing space, typed as a name")
        << QByteArrayList{"abc ", "abc"} << QByteArray("abc ") << false << true;
    QTest::newRow("two trailing spaces")
        << QByteArrayList{"abc  ", "abc "} << QByteArray("abc  ") << true << true;
    QTest::newRow("leading space")
        << QByteArrayList{" abc", "abc"} << QByteArray(" abc") << false << true;
    QTest::newRow("trailing space and slash")
        << QByteArrayList{"abc ", "abc"} << QByteArray("abc /") << true << true;
    QTest::newRow("trailing space and slash, as a name")
        << QByteArrayList{"abc ", "abc"} << QByteArray("abc /") << false << true;
    QTest::newRow("spaces below") << QByteArrayList{"x /y ", "x /y", "x/y"} << QByteArray("x /y ")
                                  << true << true;
    // Typed while the box lacks the focus, Qt keeps each folder the typing named on its way
    // selected ("abc" before the last space), shows them all quoted and would answer with the
    // first of them.
    QTest::newRow("trailing space, typed unfocused as a name")
        << QByteArrayList{"abc ", "abc"} << QByteArray("abc ") << false << false;
  }

  void theRealBrowserTakesATypedFolderWithItsSpaces() {
    QFETCH(QByteArrayList, folders);
    QFETCH(QByteArray, typed);
    QFETCH(bool, whole_path);
    QFETCH(bool, focused);
    TempDir tree;
    for (const QByteArray& folder : folders) tree.Mkdir(folder.toStdString());
    const std::string path = tree.Path(typed.toStdString());
    bool typed_in = false;
    QTimer watcher;  // runs inside the dialog's own loop
    connect(&watcher, &QTimer::timeout, this, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        box->reject();
      } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        if (typed_in) {
          dialog->reject();
          return;
        }
        typed_in = true;
        auto* name_box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name_box != nullptr);
        // A whole path names the folder from the root. A bare name counts from the folder the
        // browser shows, which is the tree passed to BrowseForFolder() below.
        const QString text = whole_path ? QString::fromStdString(path) : QString(typed);
        // The lambda runs after this callback has returned, so it captures copies; references to
        // `text` or `name_box` would point to locals that are gone.
        QTimer::singleShot(0, name_box, [dialog, name_box, text, focused] {
          if (focused) {
            // As a user types: into the box that has the focus, in the active window.
            QApplication::setActiveWindow(dialog);
            name_box->setFocus();
            // The focus change may need events to be handled first, and keys typed before it would
            // test the unfocused case instead.
            QTRY_VERIFY(name_box->hasFocus());
          } else {
            name_box->clearFocus();
          }
          // Typed key by key on purpose: on the way to "abc " the box holds "abc", which names
          // another existing folder, and the browser must not stay with that one.
          QTest::keyClicks(name_box, text);
          QTest::keyClick(name_box, Qt::Key_Return);
        });
      }
    });
    watcher.start(10);
    const std::optional<QString> answer = klonyx::Desktop::Current().BrowseForFolder(
        nullptr, QStringLiteral("Wybierz katalog"), QString::fromStdString(tree.Folder()));
    watcher.stop();
    QVERIFY(typed_in);
    QVERIFY(answer.has_value());
    // The browser answers without a slash typed at the end.
    std::string folder = path;
    // Only the slash goes: "abc /" becomes "abc ", whose space is part of the name.
    if (folder.ends_with('/')) folder.pop_back();
    QCOMPARE(QByteArray::fromStdString(klonyx::FolderPathBytes(*answer)),
             QByteArray::fromStdString(folder));
  }

  void enterAndSpacePressTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    for (const char* button : {"BitBtn1", "BitBtn2", "BitBtn3"}) {
      for (const auto& [name, key] :
           {std::pair{"Return", Qt::Key_Return}, std::pair{"keypad Enter", Qt::Key_Enter},
            std::pair{"Space", Qt::Key_Space}}) {
        // Three buttons by three keys give nine rows, named like "BitBtn1, Return". The key goes
        // in as an int to match its column.
        QTest::newRow(qPrintable(QString("%1, %2").arg(button, name))) << button << int(key);
      }
    }
  }

  void enterAndSpacePressTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    WindowFixture f;
    f.form->show();
    // Only the active window can give a widget the keyboard focus, so hasFocus() would fail on a
    // window that is merely shown.
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    auto* pressed = f.form->findChild<QPushButton*>(button);
    pressed->setFocus();
    QVERIFY(pressed->hasFocus());
    bool about_box_shown = false;
    // Set before the key press, because BitBtn3 opens the about box in a loop of its own and
    // keyClick() does not return until it closes. For the other buttons Form2 is null and the
    // lambda leaves without touching the flag.
    QTimer::singleShot(0, [&] {
      if (Form2 == nullptr) return;
      about_box_shown = true;
      Form2->FormClick();
    });
    // The keypad's Enter arrives with KeypadModifier set, so a handler that accepts only keys
    // without modifiers would miss it.
    const Qt::KeyboardModifiers keypad = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(pressed, Qt::Key(key), keypad);
    // Each button did what its click does, once.
    QCOMPARE(f.desktop.browse_prompts.size(), button == "BitBtn1" ? 1 : 0);
    // No folder has been chosen in a new form, so a search ends at once with this message, which
    // serves as proof of the click.
    QCOMPARE(f.desktop.messages,
             button == "BitBtn2" ? QStringList{"Brak wybranego katalogu"} : QStringList{});
    QCOMPARE(about_box_shown, button == "BitBtn3");
  }

  void aHeldEnterKeyPressesTheButtonOnce() {
    WindowFixture f;
    f.form->show();
    f.form->BitBtn2->setFocus();
    for (const bool repeated : {false, true, true}) {
      // The event is built by hand to set its auto-repeat flag: one real press, then two repeats
      // with no release between them, as from a key held down.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString("\r"), repeated);
      QCoreApplication::sendEvent(f.form->BitBtn2, &press);
    }
    QCOMPARE(f.desktop.messages, QStringList{"Brak wybranego katalogu"});
  }

  // A full stop is added unless the text's last character sorts at or below '.'.
  void exceptionTextGetsAFullStopUnlessItsLastCharacterSortsAtOrBelowIt_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // By character code the space is 32, '!' 33 and '.' 46, so these get nothing added; digits
    // start at 48, '?' is 63 and letters lie higher, so they do. This is why "why?" becomes
    // "why?.". An empty text has no last character and stays empty.
    const struct {
      const char* name;
      const char* message;
      const char* shown;
    } cases[] = {
        {"empty", "", ""},
        {"letter", "Stream write error", "Stream write error."},
        {"full stop", "done.", "done."},
        {"exclamation", "wow!", "wow!"},
        {"space", "trailing ", "trailing "},
        {"question mark", "why?", "why?."},
        {"digit", "size 7", "size 7."},
    };
    for (const auto& c : cases) QTest::newRow(c.name) << QString(c.message) << QString(c.shown);
  }

  void exceptionTextGetsAFullStopUnlessItsLastCharacterSortsAtOrBelowIt() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(klonyx::ExceptionDisplayText(message), shown);
  }

  void exceptionsLeavingHandlersAreShownAndTheLoopGoesOn() {
    FakeDesktop desktop;
    ThrowingObject standard(true);
    ThrowingObject other(false);
    QEvent event(QEvent::User);
    // sendEvent() delivers at once, so the exception has to be caught on the way back from
    // event(). If it got out, the test would end here and the second object would never be
    // reached.
    QCoreApplication::sendEvent(&standard, &event);
    QCoreApplication::sendEvent(&other, &event);
    // The errors stand in the order of the two events. The first text ends in "y" and gets its
    // full stop; the int has no text, so an empty one is shown, with no full stop added.
    QCOMPARE(desktop.errors,
             QStringList({"Cannot open file \"/x/0.dgrp\". No such file or directory.", ""}));
  }
};

KLONYX_WINDOW_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
