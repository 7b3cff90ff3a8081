// SPDX-License-Identifier: MIT
#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "aboutformex/aboutformex.h"
#include "platform/qt/desktop.h"

using namespace klonyx;

namespace {

// Records the links the box hands to the desktop. The box asks nothing else of it.
class RecordingDesktop final : public klonyx::Desktop {
 public:
  // Kept in the order of the calls. Tests compare the size or the whole list, so a link opened
  // twice by one click fails as surely as one not opened.
  QList<QUrl> opened;
  // Counted instead of failing on the spot, since a call may come from inside the box's own event
  // loop; cleanup() checks the total.
  int other_calls = 0;

  void ShowMessage(QWidget*, const QString&) override { ++other_calls; }
  void ShowError(const QString&) override { ++other_calls; }
  // Gives no folder after counting, so a stray call ends at once instead of holding the test in a
  // dialog.
  std::optional<QString> BrowseForFolder(QWidget*, const QString&, const QString&) override {
    ++other_calls;
    return std::nullopt;
  }
  void Open(const QUrl& url) override { opened.append(url); }
};

const QColor kFormColour(0xF0, 0xFA, 0xFF);
const QColor kHeadingColour(0x00, 0x40, 0x80);
// The dots of a focused link's frame are counted by this colour too, not only its text checked.
const QColor kTextColour(0x00, 0x80, 0xC0);

// Delivers the event straight to the widget, without moving the real pointer, and returns once it
// is handled, so the effect can be checked on the next line. QEnterEvent wants the same point
// three times: in the widget, in its window and on the screen.
void SendEnter(QWidget* widget) {
  const QPointF inside(2, 2);
  QEnterEvent event(inside, widget->mapTo(widget->window(), inside), widget->mapToGlobal(inside));
  QCoreApplication::sendEvent(widget, &event);
}

void SendLeave(QWidget* widget) {
  QEvent event(QEvent::Leave);
  QCoreApplication::sendEvent(widget, &event);
}

// Leaves the underline out because hovering changes it; used both while a link is hovered and
// after, to show that nothing else of the font changed with it.
bool PlainExceptUnderline(const QFont& font) {
  return !font.bold() && !font.italic() && !font.strikeOut();
}

}  // namespace

// Tests the about box in two ways. Most tests build a TForm2 themselves and send it events
// directly. Those that need the modal loop call ShowAboutBox, which returns only once the box has
// closed: a zero timer started before the call acts on the box through Form2, notes what it saw in
// locals and closes it, and the checks follow after the return. In both, links end up in desktop_,
// installed anew around each test.
class AboutBoxTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this before each test function, and before each row of one with data, so no row
  // sees the links opened by another.
  void init() {
    desktop_.opened.clear();
    desktop_.other_calls = 0;
    previous_desktop_ = klonyx::Desktop::Install(&desktop_);
  }

  void cleanup() {
    // Checked after each test, so each also shows that the box asked for no message, error or
    // folder.
    QCOMPARE(desktop_.other_calls, 0);
    klonyx::Desktop::Install(previous_desktop_);
  }

  void Window_IsFramelessSeeThroughAndFixedSize() {
    TForm2 form;
    QVERIFY(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Compared in whole 255ths, so that rounding of the fraction does not matter: 190 / 255 is
    // about 0.745.
    QCOMPARE(qRound(form.windowOpacity() * 255), 190);
    QCOMPARE(form.size(), QSize(345, 224));
    // Equal lower and upper bounds are what keeps the size fixed; the size alone would still allow
    // resizing.
    QCOMPARE(form.minimumSize(), QSize(345, 224));
    QCOMPARE(form.maximumSize(), QSize(345, 224));
    QCOMPARE(form.palette().color(QPalette::Window), kFormColour);
    QCOMPARE(form.windowTitle(), QStringLiteral("o programie"));
  }

  void Panel_FillsTheWindowWithRaisedOuterAndLoweredInnerEdge() {
    TForm2 form;
    QCOMPARE(form.Panel1->geometry(), QRect(0, 0, 345, 224));
    QCOMPARE(form.Panel1->objectName(), QStringLiteral("Panel1"));

    // grab() draws the box without its being shown. The panel covers the whole window, so its
    // outer edge is at columns 0 and 344 and rows 0 and 223, and its inner edge one pixel further
    // in.
    const QImage image = form.grab().toImage();
    const QPalette& palette = form.Panel1->palette();
    const QRgb light = palette.color(QPalette::Light).rgb();
    const QRgb dark = palette.color(QPalette::Dark).rgb();
    // Were the two colours equal, the edge checks below would pass for a flat panel or one with
    // its edges swapped.
    QVERIFY(light != dark);
    // Outer edge: light at the top and left, dark at the bottom and right.
    QCOMPARE(image.pixel(100, 0), light);
    QCOMPARE(image.pixel(0, 100), light);
    QCOMPARE(image.pixel(100, 223), dark);
    QCOMPARE(image.pixel(344, 100), dark);
    // Inner edge: the other way round.
    QCOMPARE(image.pixel(100, 1), dark);
    QCOMPARE(image.pixel(1, 100), dark);
    QCOMPARE(image.pixel(100, 222), light);
    QCOMPARE(image.pixel(343, 100), light);
    // Inside, between the labels, the box's own colour.
    QCOMPARE(image.pixel(10, 100), kFormColour.rgb());
    // In the middle column, above Label2, which starts at row 56.
    QCOMPARE(image.pixel(172, 48), kFormColour.rgb());
  }

  // Qt Test fills the table from the function named with _data, then runs the test once per row;
  // QFETCH finds the values by column name.
  void Labels_HaveTheirTextFontColourAndPlace_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("pixel_size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("heading");  // fixed 29..316 with centred text, else sized to its text

    // Rows go down the window by their top, from 16 to 192, which is why Label7 comes before
    // Label5.
    QTest::newRow("Label1") << "Label1"
                            << "Klonyx v1.0.4" << 16 << 19 << true << kHeadingColour << false;
    QTest::newRow("Label2") << "Label2"
                            << "Autor programu :" << 56 << 12 << false << kHeadingColour << true;
    QTest::newRow("Label3") << "Label3" << QStringLiteral("Zespół Klonyx") << 80 << 12 << false
                            << kTextColour << false;
    QTest::newRow("Label4") << "Label4"
                            << "klonyx@example.org" << 100 << 12 << false << kTextColour << false;
    QTest::newRow("Label7") << "Label7"
                            << "Opis programu :" << 128 << 12 << false << kHeadingColour << true;
    QTest::newRow("Label5") << "Label5"
                            << "klonyx.example.org" << 148 << 12 << false << kTextColour << false;
    QTest::newRow("Label6") << "Label6"
                            << QStringLiteral("Program darmowy, licencja MIT © Zespół Klonyx")
                            << 192 << 11 << false << kTextColour << false;
  }

  void Labels_HaveTheirTextFontColourAndPlace() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, top);
    QFETCH(int, pixel_size);
    QFETCH(bool, bold);
    QFETCH(QColor, colour);
    QFETCH(bool, heading);

    TForm2 form;
    const auto* label = form.Panel1->findChild<QLabel*>(name);
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), text);
    // family() gives the family asked for, not the one found, so this holds on a machine without
    // Verdana.
    QCOMPARE(label->font().family(), QStringLiteral("Verdana"));
    QCOMPARE(label->font().pixelSize(), pixel_size);
    QCOMPARE(label->font().bold(), bold);
    QVERIFY(!label->font().italic());
    QVERIFY(!label->font().underline());
    QCOMPARE(label->palette().color(QPalette::WindowText), colour);
    QVERIFY(!label->autoFillBackground());  // the panel shows through
    QCOMPARE(label->y(), top);
    if (heading) {
      // Columns 29 to 315, so the middle is 29 + 287 / 2 = 172.5, the middle of the 345-pixel
      // window; the centred text then falls there whatever its width.
      QCOMPARE(label->geometry(), QRect(29, top, 287, 14));
      QVERIFY(label->alignment().testFlag(Qt::AlignHCenter));
    } else {
      // No wider than its text, so for a link the space beside the words is not part of it, and a
      // click there closes the box.
      QCOMPARE(label->size(), label->sizeHint());
      // Its middle is the middle of the 345-pixel window, to the pixel.
      QVERIFY2(std::abs(2 * label->x() + label->width() - 345) <= 1,
               qPrintable(QStringLiteral("x %1, width %2").arg(label->x()).arg(label->width())));
    }
  }

  void Labels_AreTheNamedMembers() {
    TForm2 form;
    const QList<std::pair<const char*, QLabel*>> members = {
        {"Label1", form.Label1}, {"Label2", form.Label2}, {"Label3", form.Label3},
        {"Label4", form.Label4}, {"Label5", form.Label5}, {"Label6", form.Label6},
        {"Label7", form.Label7}};
    // The object name and the member must lead to the same label, since the other tests reach
    // labels by either.
    for (const auto& [name, member] : members) {
      QCOMPARE(form.Panel1->findChild<QLabel*>(QString::fromLatin1(name)), member);
    }
    QCOMPARE(form.Label4->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(form.Label5->cursor().shape(), Qt::PointingHandCursor);
  }

  void LinkClick_HandsTheLinkToTheDesktopAndLeavesTheBoxOpen_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("url");
    QTest::newRow("mail") << "Label4"
                          << "mailto:klonyx@example.org?subject=temacik";
    QTest::newRow("web") << "Label5"
                         << "https://klonyx.example.org/";
  }

  void LinkClick_HandsTheLinkToTheDesktopAndLeavesTheBoxOpen() {
    QFETCH(QString, link);
    QFETCH(QString, url);
    TForm2 form;
    form.show();
    // A dialog emits finished whenever it is accepted or rejected, so this also notices a box that
    // closed and was shown again.
    QSignalSpy finished(&form, &QDialog::finished);

    QTest::mouseClick(form.Panel1->findChild<QLabel*>(link), Qt::LeftButton);

    QCOMPARE(desktop_.opened.size(), 1);
    QCOMPARE(desktop_.opened.front().toString(), url);
    QCOMPARE(desktop_.opened.front(), QUrl(url));
    QVERIFY(form.isVisible());
    QCOMPARE(finished.size(), 0);
  }

  void LinkClick_IsOnlyALeftPressAndReleaseOnTheLink() {
    TForm2 form;
    form.show();
    QTest::mouseClick(form.Label4, Qt::RightButton);
    // Pressed inside the link and released outside it: this must neither open the link nor count
    // as a click that closes the box.
    QTest::mousePress(form.Label5, Qt::LeftButton);
    QTest::mouseRelease(form.Label5, Qt::LeftButton, {}, QPoint(-5, -5));  // dragged off
    QVERIFY(desktop_.opened.isEmpty());
    QVERIFY(form.isVisible());
  }

  void ClickElsewhere_ClosesTheBox_data() {
    QTest::addColumn<QString>("name");
    // The box, its panel and every label but the two links.
    for (const char* name : {"Form2", "Panel1", "Label1", "Label2", "Label3", "Label6", "Label7"}) {
      QTest::newRow(name) << QString::fromLatin1(name);
    }
  }

  void ClickElsewhere_ClosesTheBox() {
    QFETCH(QString, name);
    TForm2 form;
    form.show();
    QSignalSpy finished(&form, &QDialog::finished);
    // findChild looks only below the form, so the form itself has to be picked by hand.
    QWidget* target = name == QStringLiteral("Form2") ? &form : form.findChild<QWidget*>(name);
    QVERIFY(target != nullptr);

    // On the panel this point is inside the two-pixel edge and above the first label, which starts
    // at row 16.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(3, 3));

    QVERIFY(!form.isVisible());
    // Exactly once: a click handled by both a label and its parent would show here if each closed
    // the box.
    QCOMPARE(finished.size(), 1);
    QVERIFY(desktop_.opened.isEmpty());
  }

  void RightClick_LeavesTheBoxOpen() {
    TForm2 form;
    form.show();
    QTest::mouseClick(form.Panel1, Qt::RightButton, {}, QPoint(3, 3));
    QTest::mouseClick(form.Label1, Qt::RightButton);
    QVERIFY(form.isVisible());
  }

  void Escape_ClosesTheShownBox_data() {
    QTest::addColumn<QString>("focused");  // where the focus is when Escape is pressed
    QTest::newRow("box") << "Form2";
    QTest::newRow("mail link") << "Label4";
    QTest::newRow("web link") << "Label5";
  }

  void Escape_ClosesTheShownBox() {
    QFETCH(QString, focused);
    QWidget owner;
    owner.show();
    bool closed_by_escape = false;
    // Runs when the event loop next turns, which is inside ShowAboutBox below; started after that
    // call, it would come too late.
    QTimer::singleShot(0, [&] {
      if (Form2 == nullptr) return;
      // Without an active window there may be no focused widget to send keys to. On a timeout the
      // box is closed so that ShowAboutBox returns, and the flag, still false, fails the test.
      if (!QTest::qWaitForWindowActive(Form2)) {
        Form2->reject();
        return;
      }
      if (focused != QStringLiteral("Form2")) Form2->findChild<QWidget*>(focused)->setFocus();
      // Sent to the focused widget, not to the box, so a link that kept Escape to itself would
      // fail its row.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      closed_by_escape = !Form2->isVisible();
      if (!closed_by_escape) Form2->reject();  // never leave the test hanging
    });
    ShowAboutBox(&owner);
    QVERIFY(closed_by_escape);
    QVERIFY(desktop_.opened.isEmpty());
  }

  // The box holds the focus itself when it opens; Tab goes round the two links.
  void Tab_MovesTheFocusBetweenTheTwoLinks() {
    QWidget owner;
    owner.show();
    QStringList focus;  // the name of the focused widget at each step
    const auto note_focus = [&focus] {
      // Null when no widget has the focus; noted as a name of its own, so the comparison at the
      // end shows at which step it was lost.
      const QWidget* widget = QApplication::focusWidget();
      focus << (widget != nullptr ? widget->objectName() : QStringLiteral("<none>"));
    };
    QTimer::singleShot(0, [&] {
      if (Form2 == nullptr) return;
      if (!QTest::qWaitForWindowActive(Form2)) {
        Form2->reject();
        return;
      }
      note_focus();
      // Three steps for two links, so the last one shows the wrap: from Label5 back to Label4, not
      // to the box.
      for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        note_focus();
      }
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
      note_focus();
      Form2->reject();
    });
    ShowAboutBox(&owner);
    // Start, three Tabs, one Backtab. The list stays empty if the box never became active, which
    // fails here too.
    QCOMPARE(focus, (QStringList{"Form2", "Label4", "Label5", "Label4", "Label5"}));
  }

  // The share of the link's top edge drawn in its text colour: half, dotted, while it has the
  // focus; none otherwise.
  void FocusedLink_ShowsADottedFrame() {
    QWidget owner;
    owner.show();
    QList<double> shares;
    const auto note_top_edge = [&shares] {
      const QImage image = Form2->grab().toImage();
      // The label's place is relative to the panel, which starts at the window's corner, so it
      // serves for the window's image as it is.
      const QRect link = Form2->Label4->geometry();
      int drawn = 0;
      for (int x = link.left(); x <= link.right(); ++x) {
        drawn += image.pixelColor(x, link.top()) == kTextColour;
      }
      // Rounded to tenths, because dots on an odd width are not exactly half: 61 of 121 pixels is
      // 0.504 and 60 is 0.496, and both give 0.5.
      shares << std::round(10.0 * drawn / link.width()) / 10;
    };
    QTimer::singleShot(0, [&] {
      if (Form2 == nullptr) return;
      if (!QTest::qWaitForWindowActive(Form2)) {
        Form2->reject();
        return;
      }
      note_top_edge();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // to the mail link
      note_top_edge();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // on to the web link
      note_top_edge();
      Form2->reject();
    });
    ShowAboutBox(&owner);
    // Before, on and after the mail link. The zeros also show that the text itself does not reach
    // the top row, where it would be counted as dots.
    QCOMPARE(shares, (QList<double>{0, 0.5, 0}));
  }

  void EnterOrSpace_OpensTheFocusedLinkAndLeavesTheBoxOpen_data() {
    // 0 leaves the focus on the box, 1 puts it on Label4 and 2 on Label5.
    QTest::addColumn<int>("tabs");  // from the box itself to the link
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("url");  // empty: nothing opens
    const QString mail = QStringLiteral("mailto:klonyx@example.org?subject=temacik");
    const QString web = QStringLiteral("https://klonyx.example.org/");
    // Keys and modifiers travel as int, since a value must have exactly the type of its column.
    const int none = int(Qt::NoModifier);
    const int keypad = int(Qt::KeypadModifier);
    QTest::newRow("mail, Return") << 1 << int(Qt::Key_Return) << none << mail;
    // Qt marks the keypad's Enter with a modifier, so a link that accepts only keys without any
    // would miss it.
    QTest::newRow("mail, keypad Enter") << 1 << int(Qt::Key_Enter) << keypad << mail;
    QTest::newRow("mail, Space") << 1 << int(Qt::Key_Space) << none << mail;
    QTest::newRow("web, Return") << 2 << int(Qt::Key_Return) << none << web;
    QTest::newRow("web, Space") << 2 << int(Qt::Key_Space) << none << web;
    // Any other modifier must keep the link shut.
    QTest::newRow("web, Ctrl+Return")
        << 2 << int(Qt::Key_Return) << int(Qt::ControlModifier) << QString();
    // With no link focused, Return must not close the box either, as it would through a dialog's
    // default button.
    QTest::newRow("no link focused, Return") << 0 << int(Qt::Key_Return) << none << QString();
    QTest::newRow("no link focused, Space") << 0 << int(Qt::Key_Space) << none << QString();
  }

  void EnterOrSpace_OpensTheFocusedLinkAndLeavesTheBoxOpen() {
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, url);
    QWidget owner;
    owner.show();
    bool open_after_key = false;
    QTimer::singleShot(0, [&] {
      if (Form2 == nullptr) return;
      if (!QTest::qWaitForWindowActive(Form2)) {
        Form2->reject();
        return;
      }
      for (int i = 0; i < tabs; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
      // Noted before reject(), which hides the box in any case.
      open_after_key = Form2->isVisible();
      Form2->reject();
    });
    ShowAboutBox(&owner);
    QVERIFY(open_after_key);
    if (url.isEmpty()) {
      QVERIFY(desktop_.opened.isEmpty());
    } else {
      QCOMPARE(desktop_.opened, QList<QUrl>{QUrl(url)});
    }
  }

  void Links_AreLinksToAssistiveToolsAndOpenWhenPressed_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("url");
    QTest::newRow("mail") << "Label4"
                          << "mailto:klonyx@example.org?subject=temacik";
    QTest::newRow("web") << "Label5"
                         << "https://klonyx.example.org/";
  }

  void Links_AreLinksToAssistiveToolsAndOpenWhenPressed() {
    QFETCH(QString, link);
    QFETCH(QString, url);
    TForm2 form;
    form.show();
    auto* label = form.findChild<QLabel*>(link);
    // Qt keeps and frees the interface itself, so it is not deleted here.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
    QVERIFY(iface != nullptr);
    QCOMPARE(iface->role(), QAccessible::Link);
    QCOMPARE(iface->text(QAccessible::Name), label->text());
    QVERIFY(iface->state().focusable);
    QVERIFY(iface->state().linked);
    QAccessibleActionInterface* actions = iface->actionInterface();
    QVERIFY(actions != nullptr);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Pressed through the accessibility interface alone, with no mouse or key event, and must
    // reach the desktop with the same address as a click.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(desktop_.opened, QList<QUrl>{QUrl(url)});
    QVERIFY(form.isVisible());
  }

  void OtherLabels_AreTextToAssistiveTools() {
    TForm2 form;
    for (QLabel* label : {form.Label1, form.Label2, form.Label3, form.Label6, form.Label7}) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
      QCOMPARE(iface->role(), QAccessible::StaticText);
      QCOMPARE(iface->text(QAccessible::Name), label->text());
      // Also what keeps Tab going round the two links only.
      QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }
  }

  void Hover_UnderlinesOnlyTheLinkUnderThePointer_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("other");
    QTest::newRow("mail") << "Label4"
                          << "Label5";
    QTest::newRow("web") << "Label5"
                         << "Label4";
  }

  void Hover_UnderlinesOnlyTheLinkUnderThePointer() {
    QFETCH(QString, link);
    QFETCH(QString, other);
    TForm2 form;
    form.show();
    auto* hovered = form.Panel1->findChild<QLabel*>(link);
    auto* other_link = form.Panel1->findChild<QLabel*>(other);

    SendEnter(hovered);
    QVERIFY(hovered->font().underline());
    QVERIFY(PlainExceptUnderline(hovered->font()));
    QCOMPARE(hovered->font().pixelSize(), 12);
    QCOMPARE(hovered->font().family(), QStringLiteral("Verdana"));
    QVERIFY(!other_link->font().underline());
    // Label3 has the links' text colour but is not one, and must not react.
    QVERIFY(!form.Label3->font().underline());

    SendLeave(hovered);
    QVERIFY(!hovered->font().underline());
    QVERIFY(PlainExceptUnderline(hovered->font()));
    QCOMPARE(hovered->font().pixelSize(), 12);
  }

  void Box_IsCentredOnTheScreenWhereverItsOwnerIs() {
    QWidget owner;
    // Far from the middle, with its own centre at (104, 56), so a box centred on its owner would
    // be told from one centred on the screen.
    owner.setGeometry(5, 7, 200, 100);
    owner.show();
    TForm2 form(&owner);
    form.show();
    // The full screen, not the part left free by task bars.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(form.geometry().center(), screen.center());
    // A widget with a parent is otherwise placed inside it; the box must stay a window of its own.
    QVERIFY(form.isWindow());
  }

  void ShowAboutBox_ShowsAFreshModalBoxEachTimeAndDestroysIt() {
    QWidget owner;
    owner.show();
    QCOMPARE(Form2, nullptr);

    // Filled in while the box lives and read after ShowAboutBox has returned, when Form2 is null
    // again. All flags start false, so a box that never appeared fails the checks.
    struct Showing {
      // Becomes null by itself when the box is destroyed, so it can be asked about safely
      // afterwards.
      QPointer<TForm2> box;
      bool visible = false;
      bool modal = false;
      bool owned = false;
      bool link_plain = false;
      bool closed_by_click = false;
    };
    // Looks at the box while it runs its own loop, leaves Label5 underlined, and clicks the panel.
    const auto look_then_click_panel = [&owner](Showing& showing) {
      QTimer::singleShot(0, [&owner, &showing] {
        if (Form2 == nullptr) return;
        showing.box = Form2;
        showing.visible = Form2->isVisible();
        showing.modal = QApplication::activeModalWidget() == Form2;
        showing.owned = Form2->parentWidget() == &owner;
        // Read before the enter event below, which underlines this very link.
        showing.link_plain = !Form2->Label5->font().underline();
        // No leave event follows, so the underline is still there when the box closes; a box
        // reused for the second showing would bring it back.
        SendEnter(Form2->Label5);
        QTest::mouseClick(Form2->Panel1, Qt::LeftButton, {}, QPoint(3, 3));
        showing.closed_by_click = !Form2->isVisible();
        if (!showing.closed_by_click) Form2->reject();  // never leave the test hanging
      });
    };

    Showing first;
    look_then_click_panel(first);
    ShowAboutBox(&owner);
    QCOMPARE(Form2, nullptr);
    QVERIFY(first.visible);
    QVERIFY(first.modal);
    QVERIFY(first.owned);
    QVERIFY(first.link_plain);
    QVERIFY(first.closed_by_click);
    QVERIFY(first.box.isNull());  // destroyed as soon as it closed

    Showing second;
    // A record of its own, so nothing noted at the first showing can pass for the second.
    look_then_click_panel(second);
    ShowAboutBox(&owner);
    QCOMPARE(Form2, nullptr);
    QVERIFY(second.visible);
    QVERIFY(second.link_plain);  // the first box's underline went with it
    QVERIFY(second.closed_by_click);
    QVERIFY(second.box.isNull());
  }

 private:
  // Installed by address, so it is a member and outlives each test's box.
  RecordingDesktop desktop_;
  klonyx::Desktop* previous_desktop_ = nullptr;
};

// Makes the QApplication that widgets need, then runs the private slots in the order they are
// declared.
QTEST_MAIN(AboutBoxTest)
#include "about_box_test.moc"
