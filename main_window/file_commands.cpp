// SPDX-License-Identifier: MIT
// Deleting duplicates and making a duplicate the source of its group. A file is erased only
// through ComparedFiles::Erase, and a file still on disk afterwards keeps its row: the lists and
// the group files never claim space was freed that was not.
#include <algorithm>

#include "platform/file_system.h"
#include "search/group_files.h"
#include "search/records.h"
#include "tform1.h"

namespace klonyx {

namespace {

// Erases the duplicate a file record names as a copy of `source_path`; true when its file is
// still on disk afterwards.
bool EraseDuplicate(const ComparedFiles& compared, std::string_view duplicate_record,
                    const std::string& source_path) {
  return compared.Erase(RecordPath(duplicate_record), source_path) == EraseOutcome::kKept;
}

// Erases each record's file; returns the records whose files stay, in their order.
TStringList::Storage EraseDuplicates(const ComparedFiles& compared,
                                     const TStringList::Storage& records,
                                     const std::string& source_path) {
  TStringList::Storage kept;
  for (const std::string_view record : records) {
    if (EraseDuplicate(compared, record, source_path)) kept.push_back(record);
  }
  return kept;
}

}  // namespace

void TForm1::Usupowtrkitegopliku1Click() {
  if (ListBox1->SelCount() <= 0) return;
  std::vector<int> emptied;
  for (int i = 0; i < ListBox1->Items().Count(); ++i) {
    if (ListBox1->Selected(i) && EraseGroup(i)) emptied.push_back(i);
  }
  RemoveSourceRows(emptied);
}

void TForm1::Usupowtrkiwszystkichplikw1Click() {
  std::vector<int> emptied;
  for (int i = 0; i < ListBox1->Items().Count(); ++i) {
    if (EraseGroup(i)) emptied.push_back(i);
  }
  RemoveSourceRows(emptied);
}

bool TForm1::EraseGroup(int source_row) {
  const std::string source_record(ListBox1->Items().Get(source_row));
  CurrentGroupId = RecordGroupId(source_record);
  const std::string group_file = GroupFileName(ProgramFolder, CurrentGroupId);
  GroupList.LoadFromFile(group_file);
  const int listed = GroupList.Count();
  GroupList.Items() = EraseDuplicates(Compared, GroupList.Items(), RecordPath(source_record));
  ListBox2->Items().Clear();
  const bool emptied = GroupList.Empty();
  if (emptied) {
    klonyx::DeleteFile(group_file);
  } else if (GroupList.Count() != listed) {
    GroupList.SaveToFile(group_file);
    ListBox1->Items().Put(source_row, WithDuplicateCount(source_record, GroupList.Items().size()));
  }
  GroupList.Clear();
  return emptied;
}

void TForm1::RemoveSourceRows(const std::vector<int>& rows) {
  if (static_cast<int>(rows.size()) == ListBox1->Items().Count()) {
    ListBox1->Items().Clear();
    return;
  }
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) ListBox1->Items().Delete(*row);
}

void TForm1::Usutenplik1Click() {
  const int source_row = ListBox1->ItemIndex();
  if (ListBox2->SelCount() <= 0) return;
  const std::string source_record(ListBox1->Items().Get(source_row));
  CurrentGroupId = RecordGroupId(source_record);
  const std::string source_path = RecordPath(source_record);
  for (int i = 0; i < ListBox2->Items().Count(); ++i) {
    // A file still on disk keeps its row, which leaves the selection so it is not deleted below.
    if (ListBox2->Selected(i) && EraseDuplicate(Compared, ListBox2->Items().Get(i), source_path))
      ListBox2->SetSelected(i, false);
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
                        WithDuplicateCount(source_record, ListBox2->Items().Rows().size()));
  ListBox1->SetSelected(source_row, true);
}

void TForm1::Usuwszystkiepowtrkizlisty1Click() {
  const int source_row = ListBox1->ItemIndex();
  if (source_row == -1) return;
  const std::string source_record(ListBox1->Items().Get(source_row));
  CurrentGroupId = RecordGroupId(source_record);
  TStringList::Storage kept =
      EraseDuplicates(Compared, ListBox2->Items().Rows(), RecordPath(source_record));
  const std::string group_file = GroupFileName(ProgramFolder, CurrentGroupId);
  if (kept.empty()) {
    ListBox2->Items().Clear();
    ListBox1->Items().Delete(source_row);
    klonyx::DeleteFile(group_file);
    return;
  }
  const bool any_erased = kept.size() != ListBox2->Items().Rows().size();
  ListBox2->Items().Assign(std::move(kept));
  if (!any_erased) return;
  ListBox2->Items().SaveToFile(group_file);
  ListBox1->Items().Put(source_row,
                        WithDuplicateCount(source_record, ListBox2->Items().Rows().size()));
}

void TForm1::Ustawjakoplikrdowy1Click() {
  const int source_row = ListBox1->ItemIndex();
  const int duplicate_row = ListBox2->ItemIndex();
  if (source_row == -1 || duplicate_row == -1) return;
  const std::string source_record(ListBox1->Items().Get(source_row));
  const std::string duplicate_record(ListBox2->Items().Get(duplicate_row));
  CurrentGroupId = RecordGroupId(source_record);

  // Path and size change places; the id and the count keep their text.
  std::string new_source = MakeSourceRecord(GetTagValue(source_record, "<id>"), duplicate_record,
                                            GetTagValue(source_record, "<i>"));
  std::string new_duplicate = FileRecordOf(source_record);

  ListBox1->Items().Put(source_row, std::move(new_source));
  ListBox1->SetItemIndex(source_row);
  ListBox1->SetSelected(source_row, true);
  ListBox2->Items().Put(duplicate_row, std::move(new_duplicate));
  ListBox2->SetItemIndex(duplicate_row);
  ListBox2->SetSelected(duplicate_row, true);
  ListBox2->Items().SaveToFile(GroupFileName(ProgramFolder, CurrentGroupId));
}

}  // namespace klonyx
