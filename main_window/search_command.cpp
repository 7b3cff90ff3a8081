// SPDX-License-Identifier: MIT
// The search command: the window's side of a search; the search itself runs in search/.
#include <QEventLoopLocker>

#include "platform/erase_records.h"
#include "platform/error.h"
#include "platform/qt/desktop.h"
#include "search/duplicate_search.h"
#include "search/group_files.h"
#include "search/search_host.h"
#include "tform1.h"

namespace klonyx {

// The window as a running search sees it, on the search's thread: every call goes over to the
// window's thread through the search's job, in the order made, and an option is read there at
// the moment the search asks for it. The folder and extension options cannot change meanwhile:
// their boxes are off while the search runs, so their values at its start are the ones it reads.
class TForm1::SearchOnItsThread final : public SearchHost {
 public:
  explicit SearchOnItsThread(TForm1& form)
      : form_(form),
        search_subfolders_(form.CheckBox1->isChecked()),
        compare_extensions_(form.CheckBox3->isChecked()) {}

  bool SearchSubfolders() const override { return search_subfolders_; }
  bool CompareExtensions() const override { return compare_extensions_; }
  // The reverse option stays on while the search runs: the box as it stands when it is asked.
  bool ReverseOrder() const override {
    return form_.search_job_.Ask([this] { return form_.CheckBox2->isChecked(); });
  }
  void WaitIfHeld() override { form_.search_job_.WaitIfHeld(); }
  void SetProgressMax(int maximum) override {
    form_.search_job_.Post([this, maximum] { form_.SetProgressMax(maximum); });
  }
  void StepProgress() override { form_.search_job_.PostStep(); }
  void AppendSource(const std::string& source_record) override {
    form_.search_job_.Post([this, source_record] { form_.AppendSource(source_record); });
  }

 private:
  TForm1& form_;
  const bool search_subfolders_;
  const bool compare_extensions_;
};

void TForm1::BitBtn2Click() {
  if (Edit1->Hint().empty()) {
    klonyx::Desktop::Current().ShowMessage(this, QStringLiteral("Brak wybranego katalogu"));
    return;
  }
  if (ProgramFolder.empty()) throw klonyx::Exception(program_folder_error_);
  // An erase of an instance killed meanwhile, or one of ours whose file could not go back, may
  // have left a user's file under a hidden name: back under its name before the scan.
  TellOfFilesLeftHidden(klonyx::PutBackInterruptedErases(instance_folder_->InstancesDescriptor(),
                                                         instance_folder_->Descriptor()));
  // Closing the window meanwhile must not end the program before the search has run to its end
  // and shown its message; the program ends once this lock goes with the command.
  const QEventLoopLocker keep_running;
  // Events run while the last search's group files go, as during the search: the inputs are off
  // by then, so no click starts a second search or opens a group file being deleted; and the old
  // rows are gone, so no old result shows under a running search.
  SetSearchInputsEnabled(false);
  try {
    ProgressBar1->setVisible(true);
    ListBox1->Items().Clear();
    ListBox2->Items().Clear();
    // The search's thread gets the folders as they stand now, not members a handler may write.
    SearchOnItsThread host(*this);
    const std::string search_folder = SearchFolder;
    const std::string program_folder = ProgramFolder;
    search_job_.Run(
        [&] {
          {
            const std::lock_guard deleting(group_files_deletion_);
            DeleteGroupFiles(program_folder, &group_file_eraser_);
          }
          SearchDuplicates(host, search_folder, program_folder, FileList, GroupList, Compared);
        },
        [this](std::size_t steps) { StepProgress(steps); });
  } catch (...) {
    // A group file that cannot be written, or memory or a thread that cannot be had, ends the
    // search; the window goes back to idle so the user can search again, and the error is shown
    // as any other.
    EndSearch();
    throw;
  }
  EndSearch();
  klonyx::Desktop::Current().ShowMessage(this, QStringLiteral("Zakończono wyszukiwanie powtórek"));
}

void TForm1::DeleteGroupFilesAside() {
  klonyx::WindowJob deleting;
  deleting.Run([this] {
    const std::lock_guard lock(group_files_deletion_);
    DeleteGroupFiles(ProgramFolder, &group_file_eraser_);
  });
}

void TForm1::SetSearchInputsEnabled(bool enabled) {
  // The order in which the inputs go off and come back on.
  const QList<QWidget*> off = {BitBtn1, BitBtn2, ListBox1, ListBox2, Edit1, CheckBox1, CheckBox3};
  const QList<QWidget*> on = {BitBtn1, Edit1, CheckBox1, CheckBox3, ListBox1, ListBox2, BitBtn2};
  if (!enabled && off.contains(focusWidget())) {
    // Left to Qt, the focus would pass to the next control still enabled as each goes off: the
    // reverse option, where one Space flips which copy of every group is the source, or the about
    // button. The window itself holds it meanwhile, as a disabled control would: no key acts
    // there. Whoever turns the inputs on again gives the focus back.
    setFocus(Qt::OtherFocusReason);
  }
  for (QWidget* input : enabled ? on : off) input->setEnabled(enabled);
}

void TForm1::EndSearch() {
  FileList.Clear();
  GroupList.Clear();
  ProgressBar1->setVisible(false);
  SetSearchInputsEnabled(true);
  ProgressBar1->setValue(0);
  // The results take the keyboard: arrows move through them, Space opens nothing.
  ListBox1->setFocus();
}

void TForm1::SetProgressMax(int maximum) {
  ProgressBar1->setMaximum(maximum);
}

void TForm1::StepProgress(std::size_t steps) {
  // The bar moves one step at a time, as the search made them, and is painted once for them all:
  // left to itself it would repaint there and then every percent or so, a hundred paints and more
  // of the whole window in every search, however small.
  ProgressBar1->setUpdatesEnabled(false);
  for (std::size_t n = 0; n < steps; ++n) ProgressBar1->setValue(ProgressBar1->value() + 1);
  ProgressBar1->setUpdatesEnabled(true);
}

void TForm1::AppendSource(const std::string& source_record) {
  ListBox1->Items().Add(source_record);
}

}  // namespace klonyx
