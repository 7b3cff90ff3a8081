// SPDX-License-Identifier: MIT
// Painting the two result lists, browsing groups and opening files.
#include <QFontMetrics>
#include <QPainter>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/qt/desktop.h"
#include "platform/qt/file_names.h"
#include "platform/qt/qt_colour.h"
#include "row_text.h"
#include "search/group_files.h"
#include "search/records.h"
#include "tform1.h"

namespace klonyx {

namespace {

using klonyx::TColor;
using klonyx::ToQColor;
using klonyx::ToTColor;

// 6 off each colour byte, wrapping below zero, rebuilt through the colour text "0x00BBGGRR".
TColor Darken(TColor colour) {
  auto byte = [colour](int shift) { return unsigned((colour >> shift) - 6) & 0xFF; };
  char text[16];
  std::snprintf(text, sizeof text, "0x00%02X%02X%02X", byte(16), byte(8), byte(0));
  return klonyx::StringToColor(text);
}

bool StartsCharacter(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// As much of `text` (file-system bytes) as reaches past `width` pixels, shown as DisplayName shows
// it: a row of ten megabytes is measured and drawn in the few hundred characters that can be seen.
// The cut is made where a character starts, so the part shows as the whole text would.
QString VisiblePart(std::string_view text, const QFontMetrics& metrics, int width) {
  for (size_t length = 256; length < text.size(); length *= 4) {
    size_t cut = length;
    // A character is at most four bytes long.
    for (int back = 0; back < 3 && cut > 0 && !StartsCharacter(text[cut]); ++back) --cut;
    const QString part = klonyx::DisplayName(text.substr(0, cut));
    if (metrics.horizontalAdvance(part) > width) return part;
  }
  return klonyx::DisplayName(text);
}

// Opens the file of the list's focused row when a regular file stands at its path.
void OpenFocusedFile(const TListBox& list) {
  const std::string path = RecordPath(list.Items().Get(list.ItemIndex()));
  if (klonyx::FileExists(path)) klonyx::Desktop::Current().Open(klonyx::FileUrl(path));
}

void EnableItems(const QMenu* menu, bool enabled) {
  for (QAction* item : menu->actions()) {
    if (!item->isSeparator()) item->setEnabled(enabled);
  }
}

}  // namespace

std::string RowText(std::string_view record, const std::string& base, bool source_list) {
  const std::string path = RecordPath(record);
  std::string text = klonyx::ExtractRelativePath(base, klonyx::ExtractFilePath(path)) +
                     klonyx::ExtractFileName(path);
  if (source_list) text.append("  [").append(RecordDuplicateCount(record)).append("]");
  return text;
}

void TForm1::ListBox1DrawItem(TListBox* Control, int Index, const QRect& Rect,
                              TOwnerDrawState State) {
  const TColor list_colour = ToTColor(Control->palette().color(QPalette::Base));
  const TColor selection_colour = klonyx::StringToColor("$00FFEAD7");
  const bool even = Index % 2 == 0;
  TColor row_colour = even ? Darken(list_colour) : list_colour;
  if (State.selected) row_colour = even ? Darken(selection_colour) : selection_colour;

  // One handler paints both lists; only source rows (ListBox1) carry a duplicate count.
  const std::string text = RowText(Control->Items().Get(Index), Edit1->Hint(),
                                   Control->objectName() == QLatin1String("ListBox1"));

  QPainter* canvas = Control->Canvas();
  canvas->fillRect(Rect, ToQColor(row_colour));
  canvas->setPen(Qt::black);
  canvas->setFont(Control->font());
  const QPoint origin(Rect.left() + 4, Rect.top() + 1 + canvas->fontMetrics().ascent());
  canvas->drawText(origin, VisiblePart(text, canvas->fontMetrics(), Rect.right() + 1 - origin.x()));
}

void TForm1::Splitter1Moved() {
  // The duplicate list is resized by the splitter and so repainted by Qt anyway.
  ListBox1->viewport()->repaint();
}

void TForm1::ListBox1Click() {
  const int focused = ListBox1->ItemIndex();
  if (focused == -1) return;
  const std::string source_record(ListBox1->Items().Get(focused));
  CurrentGroupId = RecordGroupId(source_record);
  ListBox2->Items().Clear();
  const std::string group_file = GroupFileName(ProgramFolder, CurrentGroupId);
  ListBox2->Items().LoadFromFile(group_file);
  // Shown, a group file cut short would let "Usuń wszystkie powtórki z tej listy" take the row
  // while duplicates it no longer lists stay on disk.
  if (const std::optional<std::string> mismatch =
          RowCountMismatch(source_record, ListBox2->Items().Count(), group_file,
                           "nie pokazano powtórek tej grupy")) {
    ListBox2->Items().Clear();
    throw klonyx::Exception(*mismatch);
  }
}

void TForm1::ListBox1DblClick() {
  OpenFocusedFile(*ListBox1);
}

void TForm1::ListBox2DblClick() {
  OpenFocusedFile(*ListBox2);
}

void TForm1::PopupMenu1Popup() {
  EnableItems(PopupMenu1, ListBox1->Items().Count() > 0);
}

void TForm1::PopupMenu2Popup() {
  EnableItems(PopupMenu2, ListBox2->Items().Count() > 0);
}

}  // namespace klonyx
