// SPDX-License-Identifier: MIT
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "edit_box.h"
#include "list_box.h"
#include "platform/background_eraser.h"
#include "platform/instance_folder.h"
#include "platform/qt/message_pump.h"
#include "platform/qt/window_job.h"
#include "platform/string_list.h"
#include "search/compared_files.h"
#include "splitter.h"

namespace klonyx {

// The main window. Its controls are built in code (form_description.cpp); each
// group of handlers lives in its own file: folder choice, the search command, the result lists and
// the file commands.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Controls, under the names the handlers and the tests use.
  QWidget* Panel1 = nullptr;
  QLabel* Label3 = nullptr;
  TEdit* Edit1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QPushButton* BitBtn3 = nullptr;
  QWidget* Panel2 = nullptr;
  TSplitter* Splitter1 = nullptr;
  QWidget* Panel3 = nullptr;
  QLabel* Label1 = nullptr;
  TListBox* ListBox1 = nullptr;
  QWidget* Panel4 = nullptr;
  QLabel* Label2 = nullptr;
  TListBox* ListBox2 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* Otwrzplik2 = nullptr;
  QAction* N1 = nullptr;
  QAction* Usupowtrkitegopliku1 = nullptr;
  QAction* N4 = nullptr;
  QAction* Usupowtrkiwszystkichplikw1 = nullptr;
  QMenu* PopupMenu2 = nullptr;
  QAction* Otwrzplik1 = nullptr;
  QAction* Ustawjakoplikrdowy1 = nullptr;
  QAction* N2 = nullptr;
  QAction* Usutenplik1 = nullptr;
  QAction* N3 = nullptr;
  QAction* Usuwszystkiepowtrkizlisty1 = nullptr;
  // 0: set as source, 1: open, 2: delete.
  QList<QIcon> ImageList2;

  // State of the form.
  klonyx::TStringList FileList;
  klonyx::TStringList GroupList;
  int CurrentGroupId = 0;
  std::string SearchFolder;
  std::string ProgramFolder;  // this instance's private folder, ends in '/'; empty when none
  // What the last search compared, so a delete can tell a file is still the one compared.
  // FileList, GroupList and Compared belong to the search's thread while a search runs.
  ComparedFiles Compared;
  // How long a delete command compares files before it shows ProgressBar1 and lets the window's
  // events run.
  qint64 ErasingShowsProgressAfterMs = 250;

  // Event handlers.
  void FormCreate();
  void FormClose();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void ListBox1Click();
  void ListBox1DblClick();
  void ListBox2DblClick();
  void ListBox1DrawItem(TListBox* Control, int Index, const QRect& Rect, TOwnerDrawState State);
  void Splitter1Moved();
  void PopupMenu1Popup();
  void PopupMenu2Popup();
  void Usupowtrkitegopliku1Click();
  void Usupowtrkiwszystkichplikw1Click();
  void Usutenplik1Click();
  void Usuwszystkiepowtrkizlisty1Click();
  void Ustawjakoplikrdowy1Click();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Creates every control with its properties and binds the handlers (form_description.cpp).
  void CreateComponents();
  void CreateTopPanel();
  void CreateResultPanels();
  void CreatePopupMenus();
  void BindEvents();
  void SetTabOrder();
  // The controls that take the keyboard focus, in the order Tab moves through them.
  QList<QWidget*> FocusOrder() const;

  // A delete command's erasing and its progress (file_commands.cpp).
  class EraseRun;
  // Erases the duplicates of the groups of the ListBox1 rows that `take` (row index) takes, in
  // row order, and removes the rows left without duplicates, also when an error ends the command.
  void EraseSourceGroups(const std::function<bool(int)>& take);
  // Erases the duplicates of the group of ListBox1 row `source_row`. True when none is left on
  // disk: its group file is then removed. Otherwise the group file and the row's count follow the
  // duplicates that stay. Throws, erasing nothing, when the group file does not hold as many
  // duplicates as the row says.
  bool EraseGroup(int source_row, EraseRun& run);
  // Shows the focused row's group when files stayed, and says what stayed.
  void EndSourceListCommand(EraseRun& run);
  // The error to show when the group file `group_file`, read as `listed` duplicates, does not hold
  // the count of its row `source_record`: a file cut short (a write that failed) would pass for a
  // group whose files all went. `consequence` ends the message: what the command did not do.
  static std::optional<std::string> RowCountMismatch(const std::string& source_record, int listed,
                                                     const std::string& group_file,
                                                     const std::string& consequence);
  // Removes these ListBox1 rows (ascending).
  void RemoveSourceRows(const std::vector<int>& rows);

  // Search command helpers.
  // What a running search asks of the window, on the search's thread (search_command.cpp).
  class SearchOnItsThread;
  // Deletes the last search's group files off the window's thread, which lets events run
  // meanwhile.
  void DeleteGroupFilesAside();
  void SetSearchInputsEnabled(bool enabled);
  void EndSearch();
  // Names, in one message, the files interrupted erases left under hidden names; silent for none.
  void TellOfFilesLeftHidden(const std::vector<std::string>& paths);

  // What a search drives in the window, on the window's thread.
  void SetProgressMax(int maximum);
  void StepProgress(std::size_t steps);
  void AppendSource(const std::string& source_record);
  // Lets queued events run during a delete command.
  void ProcessMessages() { pump_.ProcessMessages(); }

  klonyx::MessagePump pump_;
  // Runs the search off the window's thread; held while a modal box is up.
  klonyx::WindowJob search_job_;
  // One deletion of the group files at a time: a close may come while a search deletes them.
  std::mutex group_files_deletion_;
  // Owns ProgramFolder: removed with everything in it when the window goes.
  std::unique_ptr<klonyx::InstanceFolder> instance_folder_;
  // Erases the last search's group files while the next one runs; goes before the folder.
  klonyx::BackgroundEraser group_file_eraser_;
  std::string program_folder_error_;  // why there is no ProgramFolder
};

// The one main window of the program, while it exists.
extern TForm1* Form1;

}  // namespace klonyx
