// SPDX-License-Identifier: MIT
#include "list_box.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "platform/string_list.h"
#include "search/records.h"

namespace klonyx {

namespace {

// The dotted frame around the focused row. Drawn here rather than by the style: Fusion draws its
// focus frame only after focus came by Tab, and without it nothing shows which source row the
// duplicate list follows after Ctrl+arrow keys.
void DrawFocusFrame(QPainter* painter, const QRect& row) {
  painter->save();
  QPen dotted(Qt::black, 0);
  dotted.setDashPattern({1, 1});
  painter->setPen(dotted);
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(row.adjusted(0, 0, -1, -1));
  painter->restore();
}

// Hands every row to the list's draw handler; the focus frame stays the list's own.
class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  OwnerDrawDelegate(TListBox* list, int row_height)
      : QStyledItemDelegate(list), list_(list), row_height_(row_height) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    list_->DrawItem(painter, index.row(), option.rect,
                    TOwnerDrawState{option.state.testFlag(QStyle::State_Selected)});
    painter->restore();
    if (option.state.testFlag(QStyle::State_HasFocus)) DrawFocusFrame(painter, option.rect);
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {1, row_height_};
  }

  // The row's tooltip is built when asked for, from the row and the file as they are now.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() != QEvent::ToolTip) {
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QString text = index.isValid() ? list_->ToolTip(index.row()) : QString();
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
      return false;
    }
    // Shown for as long as the pointer stays on this row.
    QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
    return true;
  }

 private:
  TListBox* list_;
  int row_height_;
};

constexpr int kRowHeight = 17;

// The keys that move a list's caret row.
bool MovesCaret(int key) {
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string_view TListBoxItems::Get(int index) const {
  return rows_.Get(index);
}

void TListBoxItems::Put(int index, std::string_view row) {
  rows_.Put(index, row);
  const QModelIndex changed = createIndex(index, 0);
  emit dataChanged(changed, changed);
}

void TListBoxItems::Delete(int index) {
  rows_.Get(index);  // an index outside the list throws before the view hears of a removal
  beginRemoveRows({}, index, index);
  rows_.Delete(index);
  endRemoveRows();
}

void TListBoxItems::Add(std::string_view row) {
  beginInsertRows({}, Count(), Count());
  rows_.Add(row);
  endInsertRows();
}

void TListBoxItems::Clear() {
  Assign({});
}

void TListBoxItems::Assign(TStringList::Storage rows) {
  beginResetModel();
  rows_.Items() = std::move(rows);
  endResetModel();
}

void TListBoxItems::SaveToFile(const std::string& file_name) const {
  rows_.SaveToFile(file_name);
}

void TListBoxItems::LoadFromFile(const std::string& file_name) {
  klonyx::TStringList loaded;
  loaded.LoadFromFile(file_name);  // throws before any row changes
  Assign(std::move(loaded.Items()));
}

int TListBoxItems::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

QVariant TListBoxItems::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  if (role == Qt::AccessibleTextRole && on_accessible_text_)
    return on_accessible_text_(index.row());
  if (role != Qt::DisplayRole) return {};
  return QFile::decodeName(
      QByteArray::fromStdString(RecordPath(rows_.Items()[size_t(index.row())])));
}

TListBox::TListBox(QWidget* parent) : QListView(parent), items_(this) {
  setModel(&items_);
  setItemDelegate(new OwnerDrawDelegate(this, kRowHeight));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextElideMode(Qt::ElideNone);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  auto note_change = [this] {
    if (in_user_input_) changed_by_user_ = true;
  };
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, note_change);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, note_change);
  // Connected after the view's own handlers, which drop the caret when the rows are replaced.
  connect(&items_, &QAbstractItemModel::rowsInserted, this, &TListBox::KeepCaret);
  connect(&items_, &QAbstractItemModel::rowsRemoved, this, &TListBox::KeepCaret);
  connect(&items_, &QAbstractItemModel::modelReset, this, &TListBox::KeepCaret);
  connect(&items_, &QAbstractItemModel::rowsRemoved, this, &TListBox::KeepCaretInView);
  connect(&items_, &QAbstractItemModel::modelReset, this, &TListBox::KeepCaretInView);
}

void TListBox::KeepCaret() {
  if (items_.Count() > 0 && !currentIndex().isValid()) SetItemIndex(0);
}

void TListBox::KeepCaretInView() {
  // Once, after the command that removes rows has run to its end: rows removed one by one would
  // each lay the list out again.
  if (caret_view_pending_) return;
  caret_view_pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        caret_view_pending_ = false;
        if (currentIndex().isValid()) scrollTo(currentIndex());
      },
      Qt::QueuedConnection);
}

int TListBox::ItemIndex() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

void TListBox::SetItemIndex(int index) {
  selectionModel()->setCurrentIndex(items_.index(index), QItemSelectionModel::NoUpdate);
}

int TListBox::SelCount() const {
  int count = 0;
  for (const QItemSelectionRange& range : selectionModel()->selection()) count += range.height();
  return count;
}

bool TListBox::Selected(int index) const {
  return selectionModel()->isRowSelected(index);
}

void TListBox::SetSelected(int index, bool selected) {
  selectionModel()->select(items_.index(index),
                           selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

void TListBox::DeleteSelected() {
  std::vector<bool> selected(items_.Rows().size());
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) selected[size_t(row)] = true;
  }
  const int focused = ItemIndex();
  TStringList::Storage kept;
  int focused_after = -1;
  for (size_t i = 0; i < selected.size(); ++i) {
    if (int(i) == focused) focused_after = int(kept.size());
    if (!selected[i]) kept.push_back(items_.Rows()[i]);
  }
  items_.Assign(std::move(kept));
  // The caret stays where it was, on the row that now stands there.
  if (focused_after >= 0 && items_.Count() > 0) {
    SetItemIndex(std::min(focused_after, items_.Count() - 1));
  }
}

void TListBox::DrawItem(QPainter* painter, int index, const QRect& rect, TOwnerDrawState state) {
  if (!on_draw_item_) return;
  canvas_ = painter;
  on_draw_item_(this, index, rect, state);
  canvas_ = nullptr;
}

QString TListBox::ToolTip(int index) {
  return on_tool_tip_ ? on_tool_tip_(this, index) : QString();
}

void TListBox::paintEvent(QPaintEvent* event) {
  // Every added row throws the list's layout away and schedules a new one on a timer that runs
  // after the paint already queued; while a search keeps adding rows, each paint would find no
  // layout and draw none. Laying the rows out here shows them as they arrive.
  executeDelayedItemsLayout();
  QListView::paintEvent(event);
}

void TListBox::AsUserInput(const std::function<void()>& input) {
  in_user_input_ = true;
  changed_by_user_ = false;
  input();
  in_user_input_ = false;
  if (changed_by_user_) emit Click();
}

void TListBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // The menu acts on the row under the pointer: a row outside the selection becomes the one
    // selected and focused row, as a left click would make it; a selected row becomes the focused
    // one and the selection stays.
    const QModelIndex row = indexAt(event->position().toPoint());
    if (row.isValid()) {
      AsUserInput([&] {
        selectionModel()->setCurrentIndex(row, selectionModel()->isSelected(row)
                                                   ? QItemSelectionModel::NoUpdate
                                                   : QItemSelectionModel::ClearAndSelect);
      });
    }
    return;
  }
  AsUserInput([&] { QListView::mousePressEvent(event); });
}

void TListBox::mouseMoveEvent(QMouseEvent* event) {
  AsUserInput([&] { QListView::mouseMoveEvent(event); });
}

void TListBox::mouseReleaseEvent(QMouseEvent* event) {
  AsUserInput([&] { QListView::mouseReleaseEvent(event); });
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  AsUserInput([&] { QListView::mouseDoubleClickEvent(event); });
  if (event->button() == Qt::LeftButton) emit DblClick();
}

void TListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
    // The other key for the context menu, opened where the Menu key opens it: at the focused row.
    const QPoint at = inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, mapToGlobal(at), event->modifiers());
    contextMenuEvent(&menu);
    return;
  }
  if (!MovesCaret(event->key()) || items_.Count() == 0) {
    AsUserInput([&] { QListView::keyPressEvent(event); });
    return;
  }
  // A list of one column: Left and Right move as Up and Down do.
  const int key = event->key() == Qt::Key_Left    ? Qt::Key_Up
                  : event->key() == Qt::Key_Right ? Qt::Key_Down
                                                  : event->key();
  QKeyEvent moving(event->type(), key, event->modifiers(), event->text(), event->isAutoRepeat(),
                   static_cast<quint16>(event->count()));
  const QModelIndex before = currentIndex();
  AsUserInput([&] {
    QListView::keyPressEvent(&moving);
    if (currentIndex() != before) return;
    // Already at the row the key leads to (Home on the first row, End on the last): the key
    // still selects it, as one that moves there would, and shows its group, as a click does.
    // Ctrl moves the caret alone.
    if (!event->modifiers().testFlag(Qt::ControlModifier)) {
      selectionModel()->select(before, event->modifiers().testFlag(Qt::ShiftModifier)
                                           ? QItemSelectionModel::Select
                                           : QItemSelectionModel::ClearAndSelect);
    }
    // A held key reloads no group at every repeat.
    if (!event->isAutoRepeat()) changed_by_user_ = true;
  });
  event->setAccepted(moving.isAccepted());
}

void TListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // QListView tells assistive tools that its new caret row has the focus, whatever list the
  // keyboard is in: a row of the duplicate list, reloaded while the user moves through the source
  // list, would be read out in its place.
  if (hasFocus()) {
    QListView::currentChanged(current, previous);
  } else {
    QAbstractItemView::currentChanged(current, previous);
  }
}

void TListBox::contextMenuEvent(QContextMenuEvent* event) {
  emit ContextPopup(event->globalPos());
}

}  // namespace klonyx
