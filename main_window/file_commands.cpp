// SPDX-License-Identifier: MIT
// Deleting duplicates and making a duplicate the source of its group. A file is erased only
// through ComparedFiles::Erase, and a file still on disk afterwards keeps its row: the lists and
// the group files never claim space was freed that was not.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoopLocker>
#include <QPointer>
#include <algorithm>
#include <charconv>
#include <climits>
#include <exception>
#include <functional>
#include <optional>

#include "kept_files.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/qt/desktop.h"
#include "search/group_files.h"
#include "search/records.h"
#include "tform1.h"

namespace klonyx {

namespace {

// The size a record gives, 0 when its text is no number.
std::uint64_t RecordSize(std::string_view record) {
  const std::string_view text = RecordSizeText(record);
  std::uint64_t size = 0;
  std::from_chars(text.data(), text.data() + text.size(), size);
  return size;
}

// The bytes of the duplicates of the source rows of `sources` that `take` (row index) takes.
template <typename Take>
std::uint64_t DuplicateBytes(const TListBox& sources, const Take& take) {
  std::uint64_t bytes = 0;
  for (int row = 0; row < sources.Items().Count(); ++row) {
    if (!take(row)) continue;
    const std::string_view record = sources.Items().Get(row);
    std::uint64_t count = 0;
    const std::string_view count_text = RecordDuplicateCount(record);
    std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
    bytes += RecordSize(record) * count;
  }
  return bytes;
}

}  // namespace

// One delete command's erasing: each file through ComparedFiles::Erase, which compares it with its
// source first; what stays on disk counted by reason. While the comparing takes more than a
// moment, ProgressBar1 shows the bytes compared and the window's events run, its inputs off as
// during a search, so no second command starts meanwhile.
class TForm1::EraseRun {
 public:
  EraseRun(TForm1& form, std::uint64_t bytes_to_compare)
      : form_(form), to_compare_(std::max<std::uint64_t>(bytes_to_compare, 1)) {
    since_start_.start();
    while ((to_compare_ >> scale_) > static_cast<std::uint64_t>(INT_MAX)) ++scale_;
  }
  ~EraseRun() { HideProgress(); }
  EraseRun(const EraseRun&) = delete;
  EraseRun& operator=(const EraseRun&) = delete;

  // Erases the file a file record names as a copy of `source_path`; true when it is off the disk.
  bool Erase(std::string_view duplicate_record, const std::string& source_path) {
    const std::uint64_t before = compared_;
    const EraseOutcome outcome = form_.Compared.Erase(RecordPath(duplicate_record), source_path,
                                                      [this](std::uint64_t bytes) { Add(bytes); });
    kept_.Add(outcome);
    // A file kept before its bytes were read counts as compared, so the bar reaches its end.
    compared_ = std::max(compared_, before + RecordSize(duplicate_record));
    Add(0);
    return !outcome.Kept();
  }

  // Erases each record's file; returns the records whose files stay, in their order.
  TStringList::Storage EraseEach(const TStringList::Storage& records,
                                 const std::string& source_path) {
    TStringList::Storage kept;
    for (const std::string_view record : records) {
      if (WindowClosed() || !Erase(record, source_path)) kept.push_back(record);
    }
    return kept;
  }

  bool KeptAny() const { return kept_.Count() > 0; }
  // Whether the user closed the window while its events ran: nothing more is erased then.
  bool WindowClosed() const { return keep_running_ && !form_.isVisible(); }

  // Ends the progress and tells, in one message, what stayed on disk and why; silent when
  // everything went.
  void TellWhatStayed() {
    const bool closed = WindowClosed();
    HideProgress();
    if (KeptAny() && !closed) klonyx::Desktop::Current().ShowMessage(&form_, kept_.Message());
  }

 private:
  void Add(std::uint64_t bytes) {
    compared_ += bytes;
    if (!keep_running_ && since_start_.elapsed() >= form_.ErasingShowsProgressAfterMs) {
      ShowProgress();
    }
    if (!keep_running_) return;
    form_.ProgressBar1->setValue(static_cast<int>(std::min(compared_, to_compare_) >> scale_));
    form_.ProcessMessages();
  }

  void ShowProgress() {
    // A close request meanwhile runs the close handler; the program ends after the command.
    keep_running_.emplace();
    focused_ = QApplication::focusWidget();
    form_.SetSearchInputsEnabled(false);
    form_.ProgressBar1->setMaximum(static_cast<int>(to_compare_ >> scale_));
    form_.ProgressBar1->setValue(0);
    form_.ProgressBar1->setVisible(true);
  }

  void HideProgress() {
    if (!keep_running_) return;
    form_.ProgressBar1->setVisible(false);
    form_.ProgressBar1->setValue(0);
    form_.SetSearchInputsEnabled(true);
    if (focused_) focused_->setFocus();
    keep_running_.reset();
  }

  TForm1& form_;
  KeptFiles kept_;
  QElapsedTimer since_start_;
  std::uint64_t to_compare_;
  std::uint64_t compared_ = 0;
  int scale_ = 0;                                 // bytes shifted right by this fit the bar's range
  std::optional<QEventLoopLocker> keep_running_;  // while the progress shows
  QPointer<QWidget> focused_;                     // to get the focus back
};

void TForm1::Usupowtrkitegopliku1Click() {
  if (ListBox1->SelCount() <= 0) return;
  EraseSourceGroups([this](int row) { return ListBox1->Selected(row); });
}

void TForm1::Usupowtrkiwszystkichplikw1Click() {
  EraseSourceGroups([](int) { return true; });
}

void TForm1::EraseSourceGroups(const std::function<bool(int)>& take) {
  EraseRun run(*this, DuplicateBytes(*ListBox1, take));
  std::vector<int> emptied;
  std::exception_ptr error;
  try {
    for (int i = 0; i < ListBox1->Items().Count() && !run.WindowClosed(); ++i) {
      if (take(i) && EraseGroup(i, run)) emptied.push_back(i);
    }
  } catch (...) {
    error = std::current_exception();
  }
  // Groups emptied before an error have no files and no group file left: their rows go all the
  // same, or a click on one would show an error for a group that is gone.
  RemoveSourceRows(emptied);
  if (!error) {
    EndSourceListCommand(run);
    return;
  }
  run.TellWhatStayed();
  std::rethrow_exception(error);
}

void TForm1::EndSourceListCommand(EraseRun& run) {
  // What stayed is in view behind the message: the group of the focused row as it now is.
  if (run.KeptAny() && !run.WindowClosed()) {
    if (ListBox1->ItemIndex() == -1) {
      ListBox2->Items().Clear();
    } else {
      ListBox1Click();
    }
  }
  run.TellWhatStayed();
}

bool TForm1::EraseGroup(int source_row, EraseRun& run) {
  const std::string source_record(ListBox1->Items().Get(source_row));
  CurrentGroupId = RecordGroupId(source_record);
  const std::string group_file = GroupFileName(ProgramFolder, CurrentGroupId);
  GroupList.LoadFromFile(group_file);
  const int listed = GroupList.Count();
  if (const std::optional<std::string> mismatch = RowCountMismatch(
          source_record, listed, group_file, "nie usunięto żadnego pliku tej grupy")) {
    GroupList.Clear();
    throw klonyx::Exception(*mismatch);
  }
  GroupList.Items() = run.EraseEach(GroupList.Items(), RecordPath(source_record));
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

std::optional<std::string> TForm1::RowCountMismatch(const std::string& source_record, int listed,
                                                    const std::string& group_file,
                                                    const std::string& consequence) {
  const std::string_view count = RecordDuplicateCount(source_record);
  if (count == std::to_string(listed)) return std::nullopt;
  return "Plik grupy \"" + group_file +
         "\" nie zgadza się ze swoim wierszem (powtórek w pliku: " + std::to_string(listed) +
         ", w wierszu: " + std::string(count) + "); " + consequence;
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
  EraseRun run(*this, RecordSize(source_record) * static_cast<std::uint64_t>(ListBox2->SelCount()));
  for (int i = 0; i < ListBox2->Items().Count(); ++i) {
    // A file still on disk keeps its row, which leaves the selection so it is not deleted below.
    if (ListBox2->Selected(i) &&
        (run.WindowClosed() || !run.Erase(ListBox2->Items().Get(i), source_path)))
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
  run.TellWhatStayed();
}

void TForm1::Usuwszystkiepowtrkizlisty1Click() {
  const int source_row = ListBox1->ItemIndex();
  if (source_row == -1) return;
  const std::string source_record(ListBox1->Items().Get(source_row));
  CurrentGroupId = RecordGroupId(source_record);
  EraseRun run(*this,
               RecordSize(source_record) * static_cast<std::uint64_t>(ListBox2->Items().Count()));
  TStringList::Storage kept = run.EraseEach(ListBox2->Items().Rows(), RecordPath(source_record));
  const std::string group_file = GroupFileName(ProgramFolder, CurrentGroupId);
  if (kept.empty()) {
    ListBox2->Items().Clear();
    ListBox1->Items().Delete(source_row);
    klonyx::DeleteFile(group_file);
    return;
  }
  const bool any_erased = kept.size() != ListBox2->Items().Rows().size();
  ListBox2->Items().Assign(std::move(kept));
  if (any_erased) {
    ListBox2->Items().SaveToFile(group_file);
    ListBox1->Items().Put(source_row,
                          WithDuplicateCount(source_record, ListBox2->Items().Rows().size()));
  }
  run.TellWhatStayed();
}

void TForm1::Ustawjakoplikrdowy1Click() {
  const int source_row = ListBox1->ItemIndex();
  const int duplicate_row = ListBox2->ItemIndex();
  if (source_row == -1 || duplicate_row == -1) return;
  const std::string source_record(ListBox1->Items().Get(source_row));
  const std::string duplicate_record(ListBox2->Items().Get(duplicate_row));
  CurrentGroupId = RecordGroupId(source_record);

  // Path and size change places; the id and the count keep their text.
  std::string new_source = WithFileRecord(source_record, duplicate_record);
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
