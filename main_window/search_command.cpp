// SPDX-License-Identifier: MIT
// The search command: the window's side of a search; the search itself runs in search/.
#include <QEventLoopLocker>

#include "platform/erase_records.h"
#include "platform/error.h"
#include "platform/qt/desktop.h"
#include "search/duplicate_search.h"
#include "search/group_files.h"
#include "tform1.h"

namespace klonyx {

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
    DeleteGroupFiles(
        ProgramFolder, [this] { ProcessMessages(); }, &group_file_eraser_);
    SearchDuplicates(*this, SearchFolder, ProgramFolder, FileList, GroupList, Compared);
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

void TForm1::SetSearchInputsEnabled(bool enabled) {
  // The order in which the inputs go off and come back on.
  const QList<QWidget*> off = {BitBtn1, BitBtn2, ListBox1, ListBox2, Edit1, CheckBox1, CheckBox3};
  const QList<QWidget*> on = {BitBtn1, Edit1, CheckBox1, CheckBox3, ListBox1, ListBox2, BitBtn2};
  if (!enabled && off.contains(focusWidget())) {
    // Left to Qt, the focus would pass to the next control of the chain still enabled as each goes
    // off, the about button in the end, where Space opens the about box. It goes where the window
    // puts it when no control has it: the first control from ListBox1 that stays enabled.
    for (QWidget* control : FocusOrder()) {
      if (!off.contains(control) && control->isEnabled()) {
        control->setFocus();
        break;
      }
    }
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

void TForm1::StepProgress() {
  ProgressBar1->setValue(ProgressBar1->value() + 1);
}

void TForm1::AppendSource(const std::string& source_record) {
  ListBox1->Items().Add(source_record);
}

}  // namespace klonyx
