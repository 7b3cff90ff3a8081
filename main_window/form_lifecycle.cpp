// SPDX-License-Identifier: MIT
// Creation and closing of the main window.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "kept_files.h"
#include "platform/error.h"
#include "platform/qt/application.h"
#include "platform/qt/desktop.h"
#include "search/group_files.h"
#include "tform1.h"

namespace klonyx {

void TForm1::FormCreate() {
  SearchFolder.clear();
  try {
    instance_folder_ = std::make_unique<klonyx::InstanceFolder>();
    ProgramFolder = instance_folder_->Path();
    Compared.RecordErasesIn(instance_folder_->Descriptor());
    TellOfFilesLeftHidden(instance_folder_->LeftHidden());
  } catch (const klonyx::Exception& error) {
    // Without a private folder there is nowhere safe to keep groups: the window opens, says why,
    // and refuses to search.
    ProgramFolder.clear();
    program_folder_error_ = error.what();
    klonyx::TApplication::ShowCurrentException();
  }
  setMinimumWidth(width());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TForm1::TellOfFilesLeftHidden(const std::vector<std::string>& paths) {
  if (!paths.empty()) klonyx::Desktop::Current().ShowMessage(this, LeftHiddenMessage(paths));
}

void TForm1::FormClose() {
  SetSearchInputsEnabled(false);  // the window repaints while its group files go, takes no input
  DeleteGroupFilesAside();
}

bool TForm1::event(QEvent* event) {
  // A modal box over the window holds a running search until it closes: nothing moves behind it.
  if (event->type() == QEvent::WindowBlocked) search_job_.SetHeld(true);
  if (event->type() == QEvent::WindowUnblocked) search_job_.SetHeld(false);
  return QWidget::event(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

}  // namespace klonyx
