// SPDX-License-Identifier: MIT
#include "aboutformex.h"

#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QUrl>
#include <initializer_list>

#include "control_events.h"
#include "link_label.h"
#include "platform/qt/desktop.h"
#include "platform/qt/qt_colour.h"
#include "resources/version.h"

namespace klonyx {

TForm2* Form2 = nullptr;

namespace {

using klonyx::ControlEvents;
using klonyx::TColor;
using klonyx::ToQColor;

constexpr int kClientWidth = 345;
constexpr int kClientHeight = 224;
constexpr int kOpacity = 190;  // of 255

constexpr TColor kFormColour = 16775920;    // 0x00FFFAF0
constexpr TColor kHeadingColour = 8404992;  // 0x00804000
constexpr TColor kTextColour = 12615680;    // 0x00C08000

// The two headings have a fixed width and centre their text; every other label is as wide as its
// text and placed so that its middle is the middle of the window.
constexpr int kHeadingLeft = 29;
constexpr int kHeadingWidth = 287;
constexpr int kHeadingHeight = 14;

constexpr char kAuthor[] = "Zespół Klonyx";
constexpr char kMailAddress[] = "klonyx@example.org";
constexpr char kWebAddress[] = "https://klonyx.example.org/";
constexpr char kWebAddressShown[] = "klonyx.example.org";
constexpr char kLicenceNotice[] = "Program darmowy, licencja MIT © Zespół Klonyx";

// Gives a label its own Verdana font (`pixel_size` high, as the form's negative font heights give
// it) and text colour; it is drawn on whatever lies beneath it.
template <typename Label>
Label* MakeLabel(QWidget* parent, const char* name, const QString& text, int pixel_size, bool bold,
                 TColor colour) {
  auto* label = new Label(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  QFont font(QStringLiteral("Verdana"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, ToQColor(colour));
  label->setPalette(palette);
  return label;
}

void PlaceSizedToText(QLabel* label, int top) {
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->resize(label->sizeHint());
  label->move((kClientWidth - label->width()) / 2, top);
}

void PlaceHeading(QLabel* label, int top) {
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setGeometry(kHeadingLeft, top, kHeadingWidth, kHeadingHeight);
}

// The link's whole font style becomes "underlined" or "plain".
void SetLinkStyle(QWidget* link, bool underlined) {
  QFont font = link->font();
  font.setBold(false);
  font.setItalic(false);
  font.setStrikeOut(false);
  font.setUnderline(underlined);
  link->setFont(font);
}

}  // namespace

TForm2::TForm2(QWidget* owner) : QDialog(owner, Qt::FramelessWindowHint) {
  BuildForm();
}

void TForm2::BuildForm() {
  setObjectName(QStringLiteral("Form2"));
  // Not shown, since the window has no title bar; window lists and screen readers use it.
  setWindowTitle(QStringLiteral("o programie"));
  setWindowOpacity(kOpacity / 255.0);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(kFormColour));
  setPalette(palette);
  setFixedSize(kClientWidth, kClientHeight);

  // A raised outer edge around a lowered inner one: the frameless window's only border.
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Box | QFrame::Raised);
  Panel1->setLineWidth(1);
  Panel1->setMidLineWidth(0);
  Panel1->setAutoFillBackground(true);
  Panel1->setGeometry(0, 0, kClientWidth, kClientHeight);

  Label1 = MakeLabel<QLabel>(Panel1, "Label1", QStringLiteral("Klonyx v" KLONYX_VERSION), 19, true,
                             kHeadingColour);
  PlaceSizedToText(Label1, 16);
  Label2 = MakeLabel<QLabel>(Panel1, "Label2", QStringLiteral("Autor programu :"), 12, false,
                             kHeadingColour);
  PlaceHeading(Label2, 56);
  Label3 = MakeLabel<QLabel>(Panel1, "Label3", QString::fromUtf8(kAuthor), 12, false, kTextColour);
  PlaceSizedToText(Label3, 80);
  Label4 = MakeLabel<LinkLabel>(Panel1, "Label4", QString::fromUtf8(kMailAddress), 12, false,
                                kTextColour);
  Label4->setCursor(Qt::PointingHandCursor);
  PlaceSizedToText(Label4, 100);
  Label7 = MakeLabel<QLabel>(Panel1, "Label7", QStringLiteral("Opis programu :"), 12, false,
                             kHeadingColour);
  PlaceHeading(Label7, 128);
  Label5 = MakeLabel<LinkLabel>(Panel1, "Label5", QString::fromUtf8(kWebAddressShown), 12, false,
                                kTextColour);
  Label5->setCursor(Qt::PointingHandCursor);
  PlaceSizedToText(Label5, 148);
  Label6 = MakeLabel<QLabel>(Panel1, "Label6", QString::fromUtf8(kLicenceNotice), 11, false,
                             kTextColour);
  PlaceSizedToText(Label6, 192);

  for (QWidget* control :
       std::initializer_list<QWidget*>{this, Panel1, Label1, Label2, Label3, Label6, Label7}) {
    connect(new ControlEvents(control), &ControlEvents::Click, this, &TForm2::FormClick);
  }
  const auto bind_link = [this](LinkLabel* link, void (TForm2::*click)()) {
    auto* events = new ControlEvents(link);
    connect(events, &ControlEvents::Click, this, click);
    connect(link, &LinkLabel::Activated, this, click);
    connect(events, &ControlEvents::MouseEnter, this, &TForm2::Label4MouseEnter);
    connect(events, &ControlEvents::MouseLeave, this, &TForm2::Label4MouseLeave);
  };
  bind_link(Label4, &TForm2::Label4Click);
  bind_link(Label5, &TForm2::Label5Click);
  // The box itself holds the focus when it opens, so that a key pressed at once opens no link;
  // Tab goes to the mail link first, then to the web link.
  setTabOrder(Label4, Label5);
  setFocus();

  // Centred on the screen, wherever the owner lies.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->geometry();
    move(desktop.x() + (desktop.width() - width()) / 2,
         desktop.y() + (desktop.height() - height()) / 2);
  }
}

void TForm2::FormClick() {
  close();
}

void TForm2::Label4Click() {
  klonyx::Desktop::Current().Open(
      QUrl(QStringLiteral("mailto:%1?subject=temacik").arg(QString::fromUtf8(kMailAddress))));
}

void TForm2::Label5Click() {
  klonyx::Desktop::Current().Open(QUrl(QString::fromUtf8(kWebAddress)));
}

void TForm2::Label4MouseEnter(QWidget* sender) {
  SetLinkStyle(sender, true);
}

void TForm2::Label4MouseLeave(QWidget* sender) {
  SetLinkStyle(sender, false);
}

void ShowAboutBox(QWidget* owner) {
  // The owner may go while the box runs its own loop and take the box with it.
  QPointer<TForm2> box = new TForm2(owner);
  Form2 = box;
  const auto forget = qScopeGuard([&box] {
    Form2 = nullptr;
    delete box.data();
  });
  box->exec();
}

}  // namespace klonyx
