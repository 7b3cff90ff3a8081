// SPDX-License-Identifier: MIT
// Deleting duplicates and making a duplicate the source of its group.
#include "platform/file_system.h"
#include "search/group_files.h"
#include "search/records.h"
#include "tform1.h"

namespace {

// Erases the duplicate a file record names, but only while it and its source are still the very
// files the search compared: a file changed or replaced since then may hold the last copy.
void EraseDuplicate(const ComparedFiles& compared, const std::string& duplicate_record,
                    const std::string& source_path) {
  const std::string path = RecordPath(duplicate_record);
  if (compared.SafeToErase(path, source_path)) klonyx::DeleteFile(path);
}

}  // namespace

void TForm1::Usupowtrkitegopliku1Click() {
  if (ListBox1->SelCount() <= 0) return;
  for (int i = 0; i < ListBox1->Items().Count(); ++i) {
    if (!ListBox1->Selected(i)) continue;
    EraseGroup(i);
  }
  ListBox1->DeleteSelected();
}

void TForm1::Usupowtrkiwszystkichplikw1Click() {
  for (int i = 0; i < ListBox1->Items().Count(); ++i) EraseGroup(i);
  ListBox1->Items().Clear();
}

void TForm1::EraseGroup(int source_row) {
  const std::string& source_record = ListBox1->Items().Get(source_row);
  CurrentGroupId = RecordGroupId(source_record);
  GroupList.LoadFromFile(GroupFileName(ProgramFolder, CurrentGroupId));
  const std::string source_path = RecordPath(source_record);
  for (const std::string& record : GroupList.Items()) {
    EraseDuplicate(Compared, record, source_path);
  }
  ListBox2->Items().Clear();
  klonyx::DeleteFile(GroupFileName(ProgramFolder, CurrentGroupId));
  GroupList.Clear();
}

void TForm1::Usutenplik1Click() {
  const int source_row = ListBox1->ItemIndex();
  if (ListBox2->SelCount() <= 0) return;
  const std::string source_record = ListBox1->Items().Get(source_row);
  CurrentGroupId = RecordGroupId(source_record);
  const std::string source_path = RecordPath(source_record);
  for (int i = 0; i < ListBox2->Items().Count(); ++i) {
    if (ListBox2->Selected(i)) EraseDuplicate(Compared, ListBox2->Items().Get(i), source_path);
  }
  ListBox2->DeleteSelected();

  const std::string group_file = GroupFileName(ProgramFolder, CurrentGroupId);
  if (ListBox2->Items().Count() == 0) {
    ListBox1->Items().Delete(source_row);
    klonyx::DeleteFile(group_file);
    return;
  }
  ListBox2->Items().SaveToFile(group_file);
  ListBox1->Items().Put(source_row,
                        MakeSourceRecord(std::to_string(CurrentGroupId),
                                         JoinFileRecord(GetTagValue(source_record, "<n>"),
                                                        GetTagValue(source_record, "<r>")),
                                         std::to_string(ListBox2->Items().Count())));
  ListBox1->SetSelected(source_row, true);
}

void TForm1::Usuwszystkiepowtrkizlisty1Click() {
  const int source_row = ListBox1->ItemIndex();
  if (source_row == -1) return;
  const std::string source_record = ListBox1->Items().Get(source_row);
  CurrentGroupId = RecordGroupId(source_record);
  const std::string source_path = RecordPath(source_record);
  for (const std::string& record : ListBox2->Items().Rows()) {
    EraseDuplicate(Compared, record, source_path);
  }
  ListBox2->Items().Clear();
  ListBox1->Items().Delete(source_row);
  klonyx::DeleteFile(GroupFileName(ProgramFolder, CurrentGroupId));
}

void TForm1::Ustawjakoplikrdowy1Click() {
  const int source_row = ListBox1->ItemIndex();
  const int duplicate_row = ListBox2->ItemIndex();
  if (source_row == -1 || duplicate_row == -1) return;
  const std::string& source_record = ListBox1->Items().Get(source_row);
  const std::string& duplicate_record = ListBox2->Items().Get(duplicate_row);
  CurrentGroupId = RecordGroupId(source_record);

  // Path and size change places; the id and the count keep their text.
  std::string new_source = MakeSourceRecord(
      GetTagValue(source_record, "<id>"),
      JoinFileRecord(GetTagValue(duplicate_record, "<n>"), GetTagValue(duplicate_record, "<r>")),
      GetTagValue(source_record, "<i>"));
  std::string new_duplicate =
      JoinFileRecord(GetTagValue(source_record, "<n>"), GetTagValue(source_record, "<r>"));

  ListBox1->Items().Put(source_row, std::move(new_source));
  ListBox1->SetItemIndex(source_row);
  ListBox1->SetSelected(source_row, true);
  ListBox2->Items().Put(duplicate_row, std::move(new_duplicate));
  ListBox2->SetItemIndex(duplicate_row);
  ListBox2->SetSelected(duplicate_row, true);
  ListBox2->Items().SaveToFile(GroupFileName(ProgramFolder, CurrentGroupId));
}
