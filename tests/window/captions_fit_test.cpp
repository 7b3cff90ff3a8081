// SPDX-License-Identifier: MIT
// Every caption of the window's check boxes and buttons is drawn whole in its control, with the
// fonts installed where the test runs. CTest runs it twice: with the machine's fonts, and with
// fontconfig given only DejaVu, which is all a fresh Debian has. KLONYX_EXPECTED_FACE names the
// face the window must end up drawing with, so a run that silently found other fonts fails.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QPushButton>
#include <QStyleOptionButton>

#include "window_fixture.h"

using namespace klonyx;

namespace {

struct Room {
  QRect text_area;  // where the style draws the caption (and, for a button, its picture)
  int needed_width;
};

Room RoomOf(const QCheckBox& box) {
  QStyleOptionButton option;
  option.initFrom(&box);
  option.text = box.text();
  const QRect area = box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box);
  return {area, box.fontMetrics().horizontalAdvance(box.text())};
}

Room RoomOf(const QPushButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  option.icon = button.icon();
  option.iconSize = button.iconSize();
  const QRect area =
      button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
  // The picture and its gap sit beside the text inside the same area.
  const int picture = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
  return {area, picture + button.fontMetrics().horizontalAdvance(button.text())};
}

}  // namespace

class CaptionsFitTest : public QObject {
  Q_OBJECT

 private slots:
  void theWindowDrawsWithTheExpectedFace() {
    const QString expected = qEnvironmentVariable("KLONYX_EXPECTED_FACE");
    if (expected.isEmpty()) QSKIP("KLONYX_EXPECTED_FACE is not set");
    WindowFixture f;
    for (QWidget* control : std::initializer_list<QWidget*>{f.form->CheckBox1, f.form->BitBtn2}) {
      QCOMPARE(QFontInfo(control->font()).family(), expected);
    }
  }

  void everyCaptionFitsItsControl() {
    WindowFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    const QList<QAbstractButton*> controls = f.form->findChildren<QAbstractButton*>();
    QStringList misfits;
    int checked = 0;
    for (QAbstractButton* control : controls) {
      if (control->text().isEmpty()) continue;
      Room room;
      if (auto* box = qobject_cast<QCheckBox*>(control)) {
        room = RoomOf(*box);
      } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        room = RoomOf(*button);
      } else {
        continue;
      }
      ++checked;
      const QString what = QStringLiteral("'%1' (%2, %3 px, in %4): needs %5 px, has %6")
                               .arg(control->text(), QFontInfo(control->font()).family())
                               .arg(control->font().pixelSize())
                               .arg(control->width())
                               .arg(room.needed_width)
                               .arg(room.text_area.width());
      qInfo("%s", qPrintable(what));
      if (room.needed_width > room.text_area.width() || room.text_area.left() < 0 ||
          room.text_area.right() >= control->width() ||
          control->fontMetrics().height() > control->height()) {
        misfits << what;
      }
    }
    QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QStringLiteral("; "))));
    QCOMPARE(checked, 5);  // three check boxes, "Wybierz" and the search button
  }

  // Widened boxes must still not cover one another nor reach past the window.
  void theCheckBoxesStayInOneRowApart() {
    WindowFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    const QList<QCheckBox*> row = {f.form->CheckBox1, f.form->CheckBox3, f.form->CheckBox2};
    for (int i = 0; i < row.size(); ++i) {
      QCOMPARE(row[i]->y(), 40);
      QVERIFY(row[i]->geometry().right() < f.form->width());
      if (i > 0) QVERIFY(row[i]->x() > row[i - 1]->geometry().right());
    }
  }
};

KLONYX_WINDOW_TEST_MAIN(CaptionsFitTest)
#include "captions_fit_test.moc"
