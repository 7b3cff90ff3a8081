// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <functional>
#include <string>
#include <vector>

#include "platform/string_list.h"

class QPainter;

namespace klonyx {

// The rows of a list box: record strings held once, in a model, so that a list of a million rows
// costs a million strings and no widget objects.
class TListBoxItems : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  int Count() const { return rows_.Count(); }
  // Throws klonyx::Exception("List index out of bounds (i)") outside the list. The text stays valid
  // while rows are only added: a put, a delete or a reload may move it.
  std::string_view Get(int index) const;
  void Put(int index, std::string_view row);
  void Delete(int index);
  void Add(std::string_view row);
  void Clear();
  // The rows, each followed by CR LF, as a group file (errors as TStringList::SaveToFile).
  void SaveToFile(const std::string& file_name) const;
  // Replaces the rows by the lines of a group file; on an error the rows stay as they were.
  void LoadFromFile(const std::string& file_name);

  const TStringList::Storage& Rows() const { return rows_.Items(); }
  // What assistive tools read for a row: the text it shows, asked for when they ask.
  using AccessibleTextHandler = std::function<QString(int index)>;
  void SetOnAccessibleText(AccessibleTextHandler handler) {
    on_accessible_text_ = std::move(handler);
  }
  // Replaces every row at once.
  void Assign(TStringList::Storage rows);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  klonyx::TStringList rows_;
  AccessibleTextHandler on_accessible_text_;
};

// Owner-draw state of a row: only whether it is selected matters to the drawing.
struct TOwnerDrawState {
  bool selected = false;
};

// A list box with multiple, extended selection whose rows are all painted by one draw handler.
// Click is raised when the user changes the selection or the focused row with the mouse or the
// keyboard, and for each key that moves the focused row even where it finds it already; never for
// the program's own changes. Shift+F10 opens the context menu, as the Menu key.
class TListBox : public QListView {
  Q_OBJECT

 public:
  using DrawItemHandler =
      std::function<void(TListBox* control, int index, const QRect& rect, TOwnerDrawState state)>;
  using ToolTipHandler = std::function<QString(TListBox* control, int index)>;

  explicit TListBox(QWidget* parent = nullptr);

  TListBoxItems& Items() { return items_; }
  const TListBoxItems& Items() const { return items_; }

  // The focused (caret) row: the first row until the user moves it, -1 when the list is empty.
  int ItemIndex() const;
  // Makes `index` the focused row without changing the selection.
  void SetItemIndex(int index);
  int SelCount() const;
  bool Selected(int index) const;
  void SetSelected(int index, bool selected);
  // Removes every selected row at once.
  void DeleteSelected();

  // The painter of the row being drawn; valid only inside the draw handler.
  QPainter* Canvas() const { return canvas_; }
  void SetOnDrawItem(DrawItemHandler handler) { on_draw_item_ = std::move(handler); }
  void DrawItem(QPainter* painter, int index, const QRect& rect, TOwnerDrawState state);
  // The text shown when the pointer rests on row `index`, asked for at that moment.
  void SetOnToolTip(ToolTipHandler handler) { on_tool_tip_ = std::move(handler); }
  QString ToolTip(int index);

 signals:
  void Click();
  void DblClick();
  void ContextPopup(const QPoint& global_position);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // The caret row announces itself to assistive tools only while the list has the focus.
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void paintEvent(QPaintEvent* event) override;
  void keyboardSearch(const QString&) override {}

 private:
  // Runs one user input through the view and raises Click if it changed the selection or focus.
  void AsUserInput(const std::function<void()>& input);
  // A list with rows always has a caret row; the first one when nothing else set it.
  void KeepCaret();
  // Once rows are gone, the list shows its caret row, not whatever part the old scroll offset
  // now falls on.
  void KeepCaretInView();

  TListBoxItems items_;
  DrawItemHandler on_draw_item_;
  ToolTipHandler on_tool_tip_;
  QPainter* canvas_ = nullptr;
  bool in_user_input_ = false;
  bool changed_by_user_ = false;
  bool caret_view_pending_ = false;
};

}  // namespace klonyx
