// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <memory>

#include "aboutformex/aboutformex.h"
#include "main_window/tform1.h"
#include "platform/qt/application.h"
#include "search/group_files.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

// A main window whose program folder is a temporary folder, with a fake desktop, and a temporary
// folder to search.
struct WindowFixture {
  FakeDesktop desktop;
  TempDir program_dir;
  TempDir tree;
  std::unique_ptr<klonyx::TForm1> form;

  WindowFixture() : form(std::make_unique<klonyx::TForm1>()) {
    form->ProgramFolder = program_dir.Folder();
  }

  // Chooses `folder` (default: the tree) through the folder button, as the user would.
  void ChooseFolder(const std::string& folder) {
    desktop.folder_answers.push_back(QString::fromStdString(folder));
    form->BitBtn1Click();
  }
  void ChooseTree() {
    std::string folder = tree.Folder();
    folder.pop_back();
    ChooseFolder(folder);
  }

  // Runs the search as a click on its button.
  void Search() { form->BitBtn2->click(); }

  std::vector<std::string> Sources() const { return RowsOf(*form->ListBox1); }
  std::vector<std::string> Shown() const { return RowsOf(*form->ListBox2); }
  static std::vector<std::string> RowsOf(const klonyx::TListBox& list) {
    const klonyx::TStringList::Storage& rows = list.Items().Rows();
    return {rows.begin(), rows.end()};
  }
  std::string GroupFile(int id) const {
    return ReadFileBytes(klonyx::GroupFileName(form->ProgramFolder, id));
  }
  bool GroupFileExists(int id) const {
    return std::filesystem::exists(klonyx::GroupFileName(form->ProgramFolder, id));
  }

  // Clicks row `row` of `list` with the given keyboard modifiers.
  static void ClickRow(klonyx::TListBox* list, int row, Qt::KeyboardModifiers modifiers = {}) {
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
  }
};

// Presses `key` on the keyboard: it goes to whichever control of `window` holds the focus.
inline void PressKey(QWidget* window, Qt::Key key) {
  QTest::keyClick(window->windowHandle(), key);
}

inline QStringList Texts(const std::vector<std::string>& rows) {
  QStringList texts;
  for (const std::string& row : rows) texts << QString::fromStdString(row);
  return texts;
}

inline QList<int> SelectedRows(const klonyx::TListBox* list) {
  QList<int> rows;
  for (int i = 0; i < list->Items().Count(); ++i) {
    if (list->Selected(i)) rows << i;
  }
  return rows;
}

// The lines of a group file, as the window loads them.
inline QStringList GroupFileLines(const std::string& group_file) {
  klonyx::TStringList lines;
  lines.LoadFromFile(group_file);
  return Texts({lines.Items().begin(), lines.Items().end()});
}

// Searches a tree of `groups` groups of `copies` identical files; group k's files hold k + 1 bytes,
// so every group differs from every other.
inline void SearchGroups(WindowFixture& f, int groups, int copies) {
  for (int group = 0; group < groups; ++group) {
    for (int copy = 0; copy < copies; ++copy) {
      // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about operator+ here.
      f.tree.Write(
          std::string("g").append(std::to_string(group)).append("_").append(std::to_string(copy)),
          std::string(size_t(group + 1), char('a' + group)));
    }
  }
  f.ChooseTree();
  f.Search();
  QCOMPARE(f.Sources().size(), size_t(groups));
}

// A Qt Test main that runs the test object under the program's own application object, so that
// exceptions leaving event handlers reach the exception display as in the program.
#define KLONYX_WINDOW_TEST_MAIN(TestClass)                      \
  int main(int argc, char** argv) {                             \
    klonyx::TApplication application(argc, argv);               \
    QApplication::setApplicationName(QStringLiteral("Klonyx")); \
    TestClass test;                                             \
    return QTest::qExec(&test, argc, argv);                     \
  }

// Closes every about box that opens while it watches, and counts them: its timer runs inside the
// box's own loop.
class AboutBoxesClosed {
 public:
  AboutBoxesClosed() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (klonyx::Form2 == nullptr) return;
      ++count_;
      klonyx::Form2->FormClick();
    });
    timer_.start(5);
  }
  void Stop() { timer_.stop(); }
  int Count() const { return count_; }

 private:
  QTimer timer_;
  int count_ = 0;
};
