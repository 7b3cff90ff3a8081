// SPDX-License-Identifier: MIT
#include "accessible_names.h"

#include "platform/qt/file_names.h"
#include "row_text.h"
#include "tform1.h"

namespace klonyx {

namespace {

// A caption such as "Katalog :" names its control without the colon that leads to it.
QString NameFromCaption(const QLabel* caption) {
  QString name = caption->text();
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name.trimmed();
}

void NameByCaption(const QLabel* caption, QWidget* control) {
  control->setAccessibleName(NameFromCaption(caption));
}

}  // namespace

void NameControlsForAssistiveTools(TForm1& form) {
  NameByCaption(form.Label1, form.ListBox1);
  NameByCaption(form.Label2, form.ListBox2);
  NameByCaption(form.Label3, form.Edit1);
  // A picture only: its hint says what it does.
  form.BitBtn3->setAccessibleName(form.BitBtn3->toolTip());
  form.ProgressBar1->setAccessibleName(QStringLiteral("Postęp"));

  // Each row is read as it is drawn: the folder relative to the chosen one, the name, and in the
  // source list the number of duplicates.
  for (TListBox* list : {form.ListBox1, form.ListBox2}) {
    const bool source_list = list == form.ListBox1;
    list->Items().SetOnAccessibleText([&form, list, source_list](int index) {
      return klonyx::DisplayName(
          RowText(list->Items().Get(index), form.Edit1->Hint(), source_list));
    });
  }
}

}  // namespace klonyx
