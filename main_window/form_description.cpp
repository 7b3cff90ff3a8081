// SPDX-License-Identifier: MIT
// The main window's controls, their places, texts, fonts and colours, and the handler bound to
// each event.
#include <QBoxLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QScreen>
#include <QStyleOptionButton>

#include "accessible_names.h"
#include "enter_presses_button.h"
#include "menu_hot_keys.h"
#include "platform/qt/qt_colour.h"
#include "row_tooltip.h"
#include "tform1.h"

namespace klonyx {

// Builds the main window in code: a top panel of fixed height with controls at pixel positions,
// two result lists side by side on a splitter, and a progress bar that starts hidden. The
// constructor creates the controls, then binds events, then runs FormCreate; binding must come
// second because it connects pointers that creation has just filled in. Every widget gets a Qt
// parent, so the window's destruction frees them and nothing is deleted by hand. After that,
// control arrives through signals: user input in a list, a button or a menu item calls the
// matching handler, and a resize of the top panel comes in through eventFilter.
TForm1* Form1 = nullptr;

namespace {

constexpr int kClientWidth = 575;
constexpr int kClientHeight = 461;
constexpr int kTopPanelHeight = 90;

// Sizes are in pixels, not points, so text keeps its proportion to the fixed pixel geometry
// whatever the screen's resolution. If neither face is installed, the font keeps the requested
// family name and Qt picks a substitute.
QFont PixelFont(const QString& family, int pixels, bool bold = false) {
  // Where the designed face is missing, a face of the same narrow metrics keeps every caption
  // whole; the desktop's default face is wider.
  QString face = family;
  for (const QString& candidate : {family, QStringLiteral("Liberation Sans")}) {
    if (QFontDatabase::hasFamily(candidate)) {
      face = candidate;
      break;
    }
  }
  QFont font(face);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

QWidget* MakePanel(QWidget* parent, const QString& name) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  return panel;
}

QLabel* MakeCaption(QWidget* parent, const QString& name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  label->setFixedHeight(13);
  return label;
}

TListBox* MakeResultList(QWidget* parent, const QString& name) {
  auto* list = new TListBox(parent);
  list->setObjectName(name);
  list->setFont(PixelFont(QStringLiteral("Arial"), 11));
  // The Base colour set here is more than background: ListBox1DrawItem reads it back for
  // unselected rows. The bytes run blue, green, red, so odd rows are painted 0x00FCFFFF and even
  // rows, 6 lower in each byte, 0x00F6F9F9.
  QPalette palette = list->palette();
  palette.setColor(QPalette::Base, klonyx::ToQColor(0x00FCFFFF));
  palette.setColor(QPalette::Text, Qt::black);
  list->setPalette(palette);
  list->setFrameShape(QFrame::StyledPanel);
  list->setFrameShadow(QFrame::Sunken);
  return list;
}

// How wide the box must be to draw its whole caption: the style's room for the indicator and
// margins, the caption in the box's own font, and a pixel either side for its glyphs' overhang.
int WidthForWholeCaption(const QCheckBox& box) {
  QStyleOptionButton option;
  option.initFrom(&box);
  option.text = box.text();
  const QRect text = box.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &box);
  return box.width() - text.width() + box.fontMetrics().horizontalAdvance(box.text()) + 2;
}

// The boxes were placed for the designed face; a face that draws wider (DejaVu Sans, where
// Liberation Sans is missing) would clip their captions. A box grows only as far as its caption
// needs and moves right only as far as the one before it grew, so with the designed face nothing
// moves.
void WidenToTheirCaptions(const QList<QCheckBox*>& row) {
  constexpr int kLeastGap = 6;
  int previous_right = 0;
  for (QCheckBox* box : row) {
    box->ensurePolished();
    QRect place = box->geometry();
    place.moveLeft(std::max(place.left(), previous_right + kLeastGap));
    place.setWidth(std::max(place.width(), WidthForWholeCaption(*box)));
    box->setGeometry(place);
    previous_right = place.right() + 1;
  }
}

// The menu owns the action and shows its entries in the order they were added, so the order of
// calls is the order on screen.
QAction* AddItem(QMenu* menu, const QString& name, const QString& caption, const QIcon& icon) {
  QAction* item = menu->addAction(icon, caption);
  item->setObjectName(name);
  return item;
}

QAction* AddSeparator(QMenu* menu, const QString& name) {
  QAction* separator = menu->addSeparator();
  separator->setObjectName(name);
  return separator;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  Form1 = this;
  CreateComponents();
  BindEvents();
  // Must follow CreateComponents: it takes the current width as the minimum and centres the window
  // by its current size.
  FormCreate();
}

TForm1::~TForm1() {
  // The test matters if a second window has been made since: Form1 then points to the newer one,
  // and destroying the older must not clear it.
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::CreateComponents() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Klonyx v1.0.4"));
  setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
  resize(kClientWidth, kClientHeight);

  auto* window_layout = new QVBoxLayout(this);
  // The window sets only its minimum width; its height may go down to nothing. Panel1 keeps its
  // strip at the top however low the window is (resizeEvent places it), so the lists below it give
  // way first: a layout short of room would squeeze every control, the top panel too, and lay the
  // lists over its search button.
  window_layout->setSizeConstraint(QLayout::SetNoConstraint);
  window_layout->setContentsMargins(0, kTopPanelHeight, 0, 0);
  window_layout->setSpacing(0);

  CreateTopPanel();
  CreateResultPanels();

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setFixedHeight(18);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setVisible(false);

  window_layout->addWidget(Panel2, 1);
  window_layout->addWidget(ProgressBar1);

  CreatePopupMenus();
  SetTabOrder();
  NameControlsForAssistiveTools(*this);
  ListBox1->setFocus();
}

void TForm1::CreateTopPanel() {
  Panel1 = MakePanel(this, QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 0, kClientWidth, kTopPanelHeight);
  // Only the search button follows the width; everything else stays where it was placed.
  Panel1->installEventFilter(this);

  Label3 = MakeCaption(Panel1, QStringLiteral("Label3"), QStringLiteral("Katalog :"));
  Label3->setGeometry(110, 0, 427, 13);

  Edit1 = new TEdit(Panel1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(110, 12, 427, 22);
  Edit1->setReadOnly(true);
  Edit1->setFont(PixelFont(QStringLiteral("Arial"), 11, true));
  QPalette edit_palette = Edit1->palette();
  edit_palette.setColor(QPalette::Base, klonyx::ToQColor(0x00FDFFFA));
  // Black only while enabled: disabled, it greys like every other control.
  edit_palette.setColor(QPalette::Active, QPalette::Text, Qt::black);
  edit_palette.setColor(QPalette::Inactive, QPalette::Text, Qt::black);
  Edit1->setPalette(edit_palette);

  auto make_check_box = [this](const QString& name, const QString& caption, QRect place) {
    auto* box = new QCheckBox(caption, Panel1);
    box->setObjectName(name);
    box->setGeometry(place);
    return box;
  };
  CheckBox1 = make_check_box(QStringLiteral("CheckBox1"), QStringLiteral("Przeszukaj podkatalogi"),
                             {8, 40, 145, 17});
  CheckBox3 = make_check_box(QStringLiteral("CheckBox3"), QStringLiteral("Porównania rozszerzeń"),
                             {159, 40, 138, 17});
  CheckBox2 = make_check_box(QStringLiteral("CheckBox2"), QStringLiteral("Odwrotne wyszukiwanie"),
                             {312, 40, 145, 17});
  WidenToTheirCaptions({CheckBox1, CheckBox3, CheckBox2});

  auto make_button = [this](const QString& name, const QString& caption, const QString& picture,
                            QRect place) {
    auto* button = new QPushButton(QIcon(picture), caption, Panel1);
    button->setObjectName(name);
    button->setIconSize({16, 16});
    button->setGeometry(place);
    button->setAutoDefault(false);
    button->setDefault(false);
    new EnterPressesButton(button);
    return button;
  };
  BitBtn1 = make_button(QStringLiteral("BitBtn1"), QStringLiteral("Wybierz"),
                        QStringLiteral(":/icons/folder.svg"), {8, 9, 96, 25});
  BitBtn2 =
      make_button(QStringLiteral("BitBtn2"), QStringLiteral("Szukaj powtórek w wybranym katalogu"),
                  QStringLiteral(":/icons/search.svg"), {0, 65, kClientWidth, 25});
  BitBtn3 = make_button(QStringLiteral("BitBtn3"), QString(), QStringLiteral(":/icons/info.svg"),
                        {543, 9, 25, 25});
  BitBtn3->setToolTip(QStringLiteral("Informacje o programie"));
}

void TForm1::CreateResultPanels() {
  Panel2 = MakePanel(this, QStringLiteral("Panel2"));
  // Whatever its lists would like, it takes the room left and gives it up first, down to nothing.
  Panel2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  auto* panel2_layout = new QHBoxLayout(Panel2);
  panel2_layout->setContentsMargins(0, 0, 0, 0);

  Splitter1 = new TSplitter(Qt::Horizontal, Panel2);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(3);
  // A line follows the pointer while dragging; the panels change size when it is released.
  Splitter1->setOpaqueResize(false);
  panel2_layout->addWidget(Splitter1);

  auto make_list_panel = [this](const QString& panel_name, const QString& label_name,
                                const QString& caption, const QString& list_name, QLabel*& label,
                                TListBox*& list) {
    QWidget* panel = MakePanel(Splitter1, panel_name);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    label = MakeCaption(panel, label_name, caption);
    list = MakeResultList(panel, list_name);
    layout->addWidget(label);
    layout->addWidget(list, 1);
    return panel;
  };
  Panel3 = make_list_panel(QStringLiteral("Panel3"), QStringLiteral("Label1"),
                           QStringLiteral("Pliki źródłowe :"), QStringLiteral("ListBox1"), Label1,
                           ListBox1);
  Panel4 = make_list_panel(QStringLiteral("Panel4"), QStringLiteral("Label2"),
                           QStringLiteral("Powtórki pliku :"), QStringLiteral("ListBox2"), Label2,
                           ListBox2);
  // Below 30 pixels the source list collapses; the duplicate list always keeps 30.
  Panel3->setMinimumWidth(30);
  Panel4->setMinimumWidth(30);
  Splitter1->addWidget(Panel3);
  Splitter1->addWidget(Panel4);
  Splitter1->setCollapsible(0, true);
  Splitter1->setCollapsible(1, false);
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({281, 291});
}

void TForm1::CreatePopupMenus() {
  ImageList2 = {QIcon(QStringLiteral(":/icons/set-source.svg")),
                QIcon(QStringLiteral(":/icons/open.svg")),
                QIcon(QStringLiteral(":/icons/delete.svg"))};

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  Otwrzplik2 = AddItem(PopupMenu1, QStringLiteral("Otwrzplik2"), QStringLiteral("Otwórz plik"),
                       ImageList2[1]);
  N1 = AddSeparator(PopupMenu1, QStringLiteral("N1"));
  Usupowtrkitegopliku1 =
      AddItem(PopupMenu1, QStringLiteral("Usupowtrkitegopliku1"),
              QStringLiteral("Usuń powtórki zaznaczonego pliku(ów)"), ImageList2[2]);
  N4 = AddSeparator(PopupMenu1, QStringLiteral("N4"));
  Usupowtrkiwszystkichplikw1 =
      AddItem(PopupMenu1, QStringLiteral("Usupowtrkiwszystkichplikw1"),
              QStringLiteral("Usuń powtórki wszystkich plików"), ImageList2[2]);

  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  Otwrzplik1 = AddItem(PopupMenu2, QStringLiteral("Otwrzplik1"), QStringLiteral("Otwórz plik"),
                       ImageList2[1]);
  Ustawjakoplikrdowy1 = AddItem(PopupMenu2, QStringLiteral("Ustawjakoplikrdowy1"),
                                QStringLiteral("Ustaw jako plik źródłowy"), ImageList2[0]);
  N2 = AddSeparator(PopupMenu2, QStringLiteral("N2"));
  Usutenplik1 = AddItem(PopupMenu2, QStringLiteral("Usutenplik1"),
                        QStringLiteral("Usuń zaznaczony plik(i)"), ImageList2[2]);
  N3 = AddSeparator(PopupMenu2, QStringLiteral("N3"));
  Usuwszystkiepowtrkizlisty1 =
      AddItem(PopupMenu2, QStringLiteral("Usuwszystkiepowtrkizlisty1"),
              QStringLiteral("Usuń wszystkie powtórki z tej listy"), ImageList2[2]);
  GiveAutomaticHotKeys(PopupMenu1);
  GiveAutomaticHotKeys(PopupMenu2);
}

QList<QWidget*> TForm1::FocusOrder() const {
  return {ListBox1, ListBox2, BitBtn1, CheckBox1, CheckBox3, CheckBox2, BitBtn2, Edit1, BitBtn3};
}

void TForm1::SetTabOrder() {
  const QList<QWidget*> order = FocusOrder();
  for (int i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
  for (QWidget* other : {static_cast<QWidget*>(ProgressBar1), static_cast<QWidget*>(Splitter1)}) {
    other->setFocusPolicy(Qt::NoFocus);
  }
}

void TForm1::BindEvents() {
  connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
  // Click is raised for user input only, so code that moves the caret or changes rows itself does
  // not refill the duplicate list through this connection. ListBox2 has no such binding, as
  // selecting a duplicate loads nothing.
  connect(ListBox1, &TListBox::Click, this, &TForm1::ListBox1Click);
  connect(ListBox1, &TListBox::DblClick, this, &TForm1::ListBox1DblClick);
  connect(ListBox2, &TListBox::DblClick, this, &TForm1::ListBox2DblClick);
  for (TListBox* list : {ListBox1, ListBox2}) {
    list->SetOnDrawItem(
        [this](TListBox* control, int index, const QRect& rect, TOwnerDrawState state) {
          ListBox1DrawItem(control, index, rect, state);
        });
    // The row is read when the tooltip is asked for, so it matches the list as it stands then.
    // Here the source list is recognised by pointer, not by object name.
    list->SetOnToolTip([this](TListBox* control, int index) {
      return RowToolTip(control->Items().Get(index), control == ListBox1);
    });
  }
  connect(ListBox1, &TListBox::ContextPopup, PopupMenu1,
          [this](const QPoint& where) { PopupMenu1->popup(where); });
  connect(ListBox2, &TListBox::ContextPopup, PopupMenu2,
          [this](const QPoint& where) { PopupMenu2->popup(where); });
  // The splitter snaps: a source list dragged down to its smallest width collapses.
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
    // Live resizing is off, so this runs after the drag ends. With the source list at 30 and the
    // other at 542, the sizes become 0 and 572, leaving the total unchanged.
    const int width = Panel3->width();
    if (width > 0 && width <= Panel3->minimumWidth()) {
      Splitter1->setSizes({0, width + Panel4->width()});
    }
  });
  // Connected after the snap above, and Qt calls slots in connection order, so the repaint comes
  // after the sizes have settled.
  connect(Splitter1, &QSplitter::splitterMoved, this, &TForm1::Splitter1Moved);
  // aboutToShow comes before the menu appears, so its entries are enabled or disabled by the row
  // count at that moment. On an empty list they are disabled, as there is no focused row to act
  // on.
  connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm1::PopupMenu1Popup);
  connect(PopupMenu2, &QMenu::aboutToShow, this, &TForm1::PopupMenu2Popup);
  // Opening from the menu shares the double-click handler, so both act on the focused row, even
  // when several are selected.
  connect(Otwrzplik2, &QAction::triggered, this, &TForm1::ListBox1DblClick);
  connect(Usupowtrkitegopliku1, &QAction::triggered, this, &TForm1::Usupowtrkitegopliku1Click);
  connect(Usupowtrkiwszystkichplikw1, &QAction::triggered, this,
          &TForm1::Usupowtrkiwszystkichplikw1Click);
  connect(Otwrzplik1, &QAction::triggered, this, &TForm1::ListBox2DblClick);
  connect(Ustawjakoplikrdowy1, &QAction::triggered, this, &TForm1::Ustawjakoplikrdowy1Click);
  connect(Usutenplik1, &QAction::triggered, this, &TForm1::Usutenplik1Click);
  connect(Usuwszystkiepowtrkizlisty1, &QAction::triggered, this,
          &TForm1::Usuwszystkiepowtrkizlisty1Click);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  Panel1->setGeometry(0, 0, width(), kTopPanelHeight);
  QWidget::resizeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Panel1 && event->type() == QEvent::Resize) {
    // Keeps the button 25 pixels high along the bottom and as wide as the panel: at a width of 800
    // it becomes 0, 65, 800, 25.
    BitBtn2->setGeometry(0, Panel1->height() - 25, Panel1->width(), 25);
  }
  // The event is passed on rather than swallowed, so Panel1 still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

}  // namespace klonyx
