// SPDX-License-Identifier: MIT
// The file commands through the window: the four delete commands and making a duplicate the
// source, on real temporary trees.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "aboutformex/aboutformex.h"
#include "main_window/kept_files.h"
#include "search/records.h"
#include "support/file_times.h"
#include "window_fixture.h"

using namespace klonyx;

namespace {

using Rows = QList<int>;

// The values start at 1 and run without gaps. Test data carries a command as an int and casts it
// back with Command(command), and the loop in aFileChangedSinceTheSearchKeepsItsRow_data runs from
// the first to the last and finds the name at commands[command - 1]. A value added or moved here
// has to be followed there, and in MenuItem and RunHandler.
enum Command { kSelectedSources = 1, kAllSources, kSelectedDuplicates, kAllDuplicates };

// Reads the bytes as UTF-8, so that QCOMPARE can print both sides when they differ. Where exact
// bytes matter, as in the group files, the tests mostly compare the std::string results of
// ReadFileBytes instead.
QString Text(const std::string& bytes) {
  return QString::fromStdString(bytes);
}

std::string Numbered(const char* prefix, int number) {
  return std::string(prefix).append(std::to_string(number));
}

// Searches the tree and shows the window.
void SearchTree(WindowFixture& f) {
  f.ChooseTree();
  f.Search();
  f.form->show();
  // By default a failed QVERIFY returns from the function it stands in, here the helper and not
  // the test that called it. The failure is still recorded for the running test.
  QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
}

void SearchShownGroups(WindowFixture& f, int groups, int copies) {
  SearchGroups(f, groups, copies);
  f.form->show();
  QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
}

// Uses lstat, so a symbolic link counts as itself: a link whose target is gone is still on disk,
// and a link that was erased is gone even if its target stays. The link tests depend on this. A
// folder counts as well.
bool OnDisk(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The path comes from the id in the record that is at `row` now, not from the row number. Once a
// command removes rows, the same number leads to another group, so tests that need the path of a
// removed group take it before they run the command.
std::string GroupFilePath(const WindowFixture& f, int row) {
  return GroupFileName(f.form->ProgramFolder, RecordGroupId(f.form->ListBox1->Items().Get(row)));
}

// Cuts `group_file` down to its first record, as a disk that filled up mid-write may leave it;
// what is left.
std::string CutToItsFirstRecord(const std::string& group_file) {
  // Keeps the bytes up to and including the first line feed: "A\r\nB\r\n" becomes "A\r\n", a
  // well-formed file with one record fewer than its row counts. With no line feed at all, npos + 1
  // wraps to 0 and the file would be emptied. The file is shortened in place, so its path stays
  // the same.
  const std::string whole = ReadFileBytes(group_file);
  const std::string cut = whole.substr(0, whole.find('\n') + 1);
  std::filesystem::resize_file(group_file, cut.size());
  return cut;
}

// The duplicate paths listed in the group file of ListBox1 row `row`.
std::vector<std::string> DuplicatesOf(const WindowFixture& f, int row) {
  // Reads the group file and not ListBox2, so it answers for a row whose group is not shown. The
  // file must still exist, so the tests call it before the command for groups that are about to
  // go.
  klonyx::TStringList records;
  records.LoadFromFile(GroupFilePath(f, row));
  std::vector<std::string> paths;
  for (const std::string_view record : records.Items()) paths.push_back(RecordPath(record));
  return paths;
}

// The last line gets its "\r\n" too: {"a", "b"} gives "a\r\nb\r\n", and an empty list gives an
// empty text. The tests compare this with the whole content of a group file, so a missing or
// doubled line end shows as a difference.
std::string CrLfLines(const QStringList& lines) {
  std::string text;
  for (const QString& line : lines) text += line.toStdString() + "\r\n";
  return text;
}

// Every entry under `folder`: its name, kind, mode, inode, times and content (or link target).
QStringList DiskState(const std::string& folder) {
  // The change time and inode are there to catch what content and modification time would miss: a
  // file replaced by an equal one, or written and then given its old times back. The access time
  // is left out, since merely reading a file may alter it. The iterator does not enter linked
  // folders, which appear as links with their target.
  QStringList entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    std::string what;
    if (S_ISLNK(info.st_mode)) {
      what = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (S_ISREG(info.st_mode)) {
      what = ReadFileBytes(path);
    }
    // The mode is printed in octal, type bits included, so a regular file with mode 0644 reads
    // 100644. For a folder or other special entry the last field stays empty.
    entries << QString("%1 %2 %3 %4.%5 %6.%7 %8")
                   .arg(Text(path.substr(folder.size())))
                   .arg(info.st_mode, 0, 8)
                   .arg(info.st_ino)
                   .arg(info.st_mtim.tv_sec)
                   .arg(info.st_mtim.tv_nsec)
                   .arg(info.st_ctim.tv_sec)
                   .arg(info.st_ctim.tv_nsec)
                   .arg(Text(what));
  }
  // A directory iterator promises no order, so two listings of an unchanged folder can only be
  // compared once sorted.
  entries.sort();
  return entries;
}

// Everything a command may change: both lists with their selection and focus, the group files and
// the searched tree.
struct WindowState {
  // Of() fills these members by position, so their declaration order and its list of values have
  // to stay the same. Several neighbours share a type, such as `sources` and `shown`, and a swap
  // between them would compile.
  QStringList sources, shown;
  Rows selected_sources, selected_shown;
  int focused_source = -1, focused_shown = -1;
  QStringList group_files, tree;

  static WindowState Of(const WindowFixture& f) {
    return {Texts(f.Sources()),
            Texts(f.Shown()),
            SelectedRows(f.form->ListBox1),
            SelectedRows(f.form->ListBox2),
            f.form->ListBox1->ItemIndex(),
            f.form->ListBox2->ItemIndex(),
            DiskState(f.program_dir.Folder()),
            DiskState(f.tree.Folder())};
  }
};

// Compares member by member, not as a whole, so that the report names the part that changed. The
// first difference ends this function, and later members are then not looked at.
void ExpectSameState(const WindowState& after, const WindowState& before) {
  QCOMPARE(after.sources, before.sources);
  QCOMPARE(after.shown, before.shown);
  QCOMPARE(after.selected_sources, before.selected_sources);
  QCOMPARE(after.selected_shown, before.selected_shown);
  QCOMPARE(after.focused_source, before.focused_source);
  QCOMPARE(after.focused_shown, before.focused_shown);
  QCOMPARE(after.group_files, before.group_files);
  QCOMPARE(after.tree, before.tree);
}

// Runs `work` from the event loop, as a menu command runs, so that what it throws reaches the
// exception display.
void FromEventLoop(QObject* context, std::function<void()> work) {
  // The queued call is posted to `context` and processEvents delivers it before this function
  // returns. The tests can therefore check the result on the next line, and `work` may hold
  // references to the caller's local variables. Calling `work` directly would let an exception
  // pass straight into the test function.
  QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
  QCoreApplication::processEvents();
}

// Opens `menu` and chooses `item`, which must be enabled.
void Choose(QMenu* menu, QAction* item) {
  // The menu is not popped up, which would wait for input. Sending its signal gives the slots
  // connected to it their chance to enable or disable the items, so this has to come before the
  // state of the item is read.
  emit menu->aboutToShow();
  QVERIFY(item->isEnabled());
  FromEventLoop(item, [item] { item->trigger(); });
}

// The first two commands belong to the menu of the source list, PopupMenu1, and the other two to
// that of the duplicate list, PopupMenu2. ChooseCommand picks the menu by the same split, so the
// two functions must agree.
QAction* MenuItem(TForm1& form, Command command) {
  switch (command) {
    case kSelectedSources:
      return form.Usupowtrkitegopliku1;
    case kAllSources:
      return form.Usupowtrkiwszystkichplikw1;
    case kSelectedDuplicates:
      return form.Usutenplik1;
    case kAllDuplicates:
      return form.Usuwszystkiepowtrkizlisty1;
  }
  // Reached only for a value outside the enum. The switch has no default, which lets the compiler
  // warn when a new command has no case.
  return nullptr;
}

void ChooseCommand(WindowFixture& f, Command command) {
  const bool sources = command == kSelectedSources || command == kAllSources;
  Choose(sources ? f.form->PopupMenu1 : f.form->PopupMenu2, MenuItem(*f.form, command));
}

// Calls the slot without going through the menu. Choose() insists on an enabled item, so a command
// with nothing to work on has to be run this way to show that the handler itself leaves everything
// alone.
void RunHandler(WindowFixture& f, Command command) {
  TForm1* form = f.form.get();
  FromEventLoop(form, [form, command] {
    switch (command) {
      case kSelectedSources:
        return form->Usupowtrkitegopliku1Click();
      case kAllSources:
        return form->Usupowtrkiwszystkichplikw1Click();
      case kSelectedDuplicates:
        return form->Usutenplik1Click();
      case kAllDuplicates:
        return form->Usuwszystkiepowtrkizlisty1Click();
    }
  });
}

// Selects rows 1 and 3 of five sources while ListBox2 shows the unselected row 0's group.
void SelectRows1And3ShowingRow0(WindowFixture& f) {
  // The selection goes {0}, {0, 1}, {0, 1, 3} and, as the last Ctrl click takes row 0 out again,
  // {1, 3}. That click also leaves the focus on row 0, so the group on show belongs to neither of
  // the selected rows. A command that used the shown group in place of the selection would be
  // caught by this.
  TListBox* list = f.form->ListBox1;
  WindowFixture::ClickRow(list, 0);
  WindowFixture::ClickRow(list, 1, Qt::ControlModifier);
  WindowFixture::ClickRow(list, 3, Qt::ControlModifier);
  WindowFixture::ClickRow(list, 0, Qt::ControlModifier);
  QCOMPARE(SelectedRows(list), (Rows{1, 3}));
  QCOMPARE(Texts(f.Shown()), GroupFileLines(GroupFilePath(f, 0)));
  QCOMPARE(f.form->CurrentGroupId, RecordGroupId(f.Sources()[0]));
}

// Makes the group file at `path` impossible to save over: a folder in its place, or a lock held
// by another program. Returns the descriptor holding the lock, or -1.
int BreakGroupFile(const std::string& path, const QString& how) {
  // The regular file has to go first, as a folder cannot be created under a name that is taken. A
  // test must load the group into ListBox2 before it calls this, since the records can no longer
  // be read from here.
  if (how == "folder") {
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    return -1;
  }
  // A lock made with flock belongs to the open file description, so this one conflicts with any
  // other opening of the file, even in the same process. That is how the test can play the other
  // program. It lasts until the caller closes the returned descriptor. Plain reads are not held up
  // by it.
  const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Without the lock the test would check nothing, and QVERIFY cannot be used here because it
  // returns no value from a function that must return an int. qFatal ends the whole run instead.
  if (holder < 0 || ::flock(holder, LOCK_EX) != 0) qFatal("cannot lock %s", path.c_str());
  return holder;
}

// The second half is the system's own text: "Is a directory" for opening a folder to write, and
// "Resource temporarily unavailable" for a lock that was asked for without waiting. The `how`
// values are those of AddBreakRows.
QString CannotCreate(const std::string& path, const QString& how) {
  return "Cannot create file \"" + Text(path) + "\". " +
         (how == "folder" ? "Is a directory." : "Resource temporarily unavailable.");
}

void AddBreakRows() {
  QTest::addColumn<QString>("how");
  QTest::newRow("group file replaced by a folder") << "folder";
  QTest::newRow("group file locked by another program") << "locked";
}

}  // namespace

// QtTest runs each private slot as a test, once per row when a slot of the same name ending in
// _data supplies rows. Almost every test builds its own WindowFixture, and the few without a
// window fill a KeptFiles by hand, so none relies on what another left behind. The usual course is
// to search a small tree, set selection and focus by clicks, note the state, run one command, then
// check lists, group files, disk and messages.
class FileCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  // --- Usuń powtórki zaznaczonego pliku(ów) ---

  void theSelectedSourcesLoseTheirDuplicates() {
    WindowFixture f;
    SearchShownGroups(f, 5, 3);
    SelectRows1And3ShowingRow0(f);
    // Records, duplicates and group files are all noted before the command, because afterwards the
    // rows are renumbered and the files of the chosen groups are gone.
    const std::vector<std::string> sources = f.Sources();
    std::vector<std::vector<std::string>> duplicates;
    std::vector<std::string> group_files, group_bytes;
    for (int row = 0; row < 5; ++row) {
      duplicates.push_back(DuplicatesOf(f, row));
      group_files.push_back(GroupFilePath(f, row));
      group_bytes.push_back(ReadFileBytes(group_files.back()));
    }

    ChooseCommand(f, kSelectedSources);

    QCOMPARE(Texts(f.Sources()), Texts({sources[0], sources[2], sources[4]}));
    // The duplicate list ends up empty even though the row it showed, row 0, was not among those
    // chosen and its group is untouched.
    QVERIFY(f.Shown().empty());
    QVERIFY(f.form->GroupList.Empty());
    // The current group stays at the last one the command worked on, row 3, although that row has
    // left the list.
    QCOMPARE(f.form->CurrentGroupId, RecordGroupId(sources[3]));
    for (int row = 0; row < 5; ++row) {
      const bool chosen = row == 1 || row == 3;
      QVERIFY(OnDisk(RecordPath(sources[size_t(row)])));
      for (const std::string& duplicate : duplicates[size_t(row)]) {
        // For rows 1 and 3 `chosen` is true and the duplicates must be gone; for rows 0, 2 and 4
        // they must still be there. The source file itself, checked above, stays in both cases.
        QCOMPARE(OnDisk(duplicate), !chosen);
      }
      QCOMPARE(OnDisk(group_files[size_t(row)]), !chosen);
      if (!chosen) QCOMPARE(ReadFileBytes(group_files[size_t(row)]), group_bytes[size_t(row)]);
    }
    QVERIFY(f.desktop.errors.isEmpty());
  }

  // --- Usuń powtórki wszystkich plików ---

  void everySourceLosesItsDuplicates() {
    WindowFixture f;
    SearchShownGroups(f, 4, 3);
    WindowFixture::ClickRow(f.form->ListBox1, 2);
    const std::vector<std::string> sources = f.Sources();
    std::vector<std::string> duplicates;
    for (int row = 0; row < 4; ++row) {
      for (const std::string& path : DuplicatesOf(f, row)) duplicates.push_back(path);
    }

    ChooseCommand(f, kAllSources);

    QVERIFY(f.Sources().empty());
    QVERIFY(f.Shown().empty());
    QVERIFY(f.form->GroupList.Empty());
    // With every group handled, no group file may stay behind, and nothing else may have been left
    // in the program's folder either.
    QCOMPARE(DiskState(f.program_dir.Folder()), QStringList());
    for (const std::string& source : sources) QVERIFY(OnDisk(RecordPath(source)));
    for (const std::string& duplicate : duplicates) QVERIFY(!OnDisk(duplicate));
    QCOMPARE(f.form->CurrentGroupId, RecordGroupId(sources.back()));
    QVERIFY(f.desktop.errors.isEmpty());
  }

  // --- Usuń zaznaczony plik(i) ---

  void twoOfFiveSelectedDuplicatesGo() {
    WindowFixture f;
    SearchShownGroups(f, 3, 6);
    TListBox* sources = f.form->ListBox1;
    TListBox* shown = f.form->ListBox2;
    // Source row 0 focused and shown but not selected; row 2 selected.
    WindowFixture::ClickRow(sources, 2);
    // The two Ctrl clicks on row 0 select it and take it out again. The selection is back to row
    // 2, while the focus and the shown group stay with row 0. The duplicate commands must follow
    // the focus, not the selection.
    WindowFixture::ClickRow(sources, 0, Qt::ControlModifier);
    WindowFixture::ClickRow(sources, 0, Qt::ControlModifier);
    QCOMPARE(SelectedRows(sources), Rows{2});
    WindowFixture::ClickRow(shown, 1, Qt::ControlModifier);
    WindowFixture::ClickRow(shown, 3, Qt::ControlModifier);
    // The focused duplicate is not selected, and so stays.
    WindowFixture::ClickRow(shown, 4, Qt::ControlModifier);
    WindowFixture::ClickRow(shown, 4, Qt::ControlModifier);
    QCOMPARE(SelectedRows(shown), (Rows{1, 3}));
    QCOMPARE(shown->ItemIndex(), 4);
    const std::vector<std::string> before = f.Shown();
    const std::vector<std::string> other_sources = {f.Sources()[1], f.Sources()[2]};
    const std::string source = f.Sources()[0];
    const std::string group_file = GroupFilePath(f, 0);
    // Counts the Click signals of the source list from here on. The check for 0 below shows that
    // the command rewrites the source row without a click, which is what reloads the duplicate
    // list for the user.
    QSignalSpy clicks(sources, &TListBox::Click);

    ChooseCommand(f, kSelectedDuplicates);

    const QStringList left = Texts({before[0], before[2], before[4]});
    QCOMPARE(Texts(f.Shown()), left);
    QCOMPARE(ReadFileBytes(group_file), CrLfLines(left));
    // Six copies give one source and five duplicates; two went, so the count must read 3. The id,
    // <n> and <r> are taken from the record noted before the command, so any other change in the
    // row fails the check.
    QCOMPARE(Text(f.Sources()[0]),
             Text(MakeSourceRecord(
                 GetTagValue(source, "<id>"),
                 JoinFileRecord(GetTagValue(source, "<n>"), GetTagValue(source, "<r>")), "3")));
    QCOMPARE(Texts({f.Sources()[1], f.Sources()[2]}), Texts(other_sources));
    // Before the command just row 2 was selected. Afterwards row 0, whose record was rewritten, is
    // selected as well, and the focus has not moved.
    QCOMPARE(SelectedRows(sources), (Rows{0, 2}));
    QCOMPARE(sources->ItemIndex(), 0);
    QCOMPARE(clicks.count(), 0);
    for (size_t row = 0; row < before.size(); ++row) {
      QCOMPARE(OnDisk(RecordPath(before[row])), row != 1 && row != 3);
    }
    QVERIFY(OnDisk(RecordPath(source)));
    QVERIFY(f.desktop.errors.isEmpty() && f.desktop.messages.size() == 1);
  }

  void everyDuplicateSelectedTakesTheSourceRowAndGroupFile() {
    WindowFixture f;
    SearchShownGroups(f, 3, 3);
    WindowFixture::ClickRow(f.form->ListBox1, 1);
    WindowFixture::ClickRow(f.form->ListBox2, 0);
    // Three copies leave two duplicates, so rows 0 to 1 are the whole list. With none left, the
    // source has nothing to be listed for, and its row and group file must go along with the
    // duplicates.
    WindowFixture::ClickRow(f.form->ListBox2, 1, Qt::ShiftModifier);
    const std::vector<std::string> sources = f.Sources();
    const std::vector<std::string> duplicates = DuplicatesOf(f, 1);
    const std::string group_file = GroupFilePath(f, 1);

    ChooseCommand(f, kSelectedDuplicates);

    QCOMPARE(Texts(f.Sources()), Texts({sources[0], sources[2]}));
    QVERIFY(f.Shown().empty());
    QVERIFY(!OnDisk(group_file));
    for (const std::string& duplicate : duplicates) QVERIFY(!OnDisk(duplicate));
    QVERIFY(OnDisk(RecordPath(sources[1])));
    QCOMPARE(f.form->ListBox1->SelCount(), 0);
    QVERIFY(f.desktop.errors.isEmpty());
  }

  void aGroupFileThatCannotBeRewrittenKeepsItsOldContent_data() { AddBreakRows(); }

  void aGroupFileThatCannotBeRewrittenKeepsItsOldContent() {
    QFETCH(QString, how);
    WindowFixture f;
    SearchShownGroups(f, 3, 4);
    WindowFixture::ClickRow(f.form->ListBox1, 1);
    WindowFixture::ClickRow(f.form->ListBox2, 0, Qt::ControlModifier);
    const std::vector<std::string> sources = f.Sources();
    const std::vector<std::string> before = f.Shown();
    const std::string group_file = GroupFilePath(f, 1);
    const std::string old_content = ReadFileBytes(group_file);
    // The group file is spoiled only now, after the clicks have loaded its records into ListBox2.
    // What fails is therefore the saving, not the loading.
    const int holder = BreakGroupFile(group_file, how);

    ChooseCommand(f, kSelectedDuplicates);
    if (holder >= 0) ::close(holder);

    // The order of work shows in these checks. The selected file is already erased and its row
    // gone from ListBox2 when the save fails, so the error undoes neither. The source row is
    // updated after the save and therefore keeps its old record.
    QCOMPARE(f.desktop.errors, QStringList{CannotCreate(group_file, how)});
    QVERIFY(!OnDisk(RecordPath(before[0])));
    QVERIFY(OnDisk(RecordPath(before[1])) && OnDisk(RecordPath(before[2])));
    QCOMPARE(Texts(f.Shown()), Texts({before[1], before[2]}));
    QCOMPARE(Texts(f.Sources()), Texts(sources));  // row 1 keeps its old count
    if (how == "folder") {
      QVERIFY(std::filesystem::is_directory(group_file));
    } else {
      // The old content still lists the erased file. A save that emptied the file before it had
      // the lock would fail here.
      QCOMPARE(ReadFileBytes(group_file), old_content);
    }
  }

  // --- Usuń wszystkie powtórki z tej listy ---

  void everyShownDuplicateGoesSelectedOrNot() {
    WindowFixture f;
    SearchShownGroups(f, 3, 4);
    WindowFixture::ClickRow(f.form->ListBox1, 1);
    // One duplicate is selected on purpose: the command must take the whole list and pay no heed
    // to the selection.
    WindowFixture::ClickRow(f.form->ListBox2, 2, Qt::ControlModifier);
    const std::vector<std::string> sources = f.Sources();
    const std::vector<std::string> shown = f.Shown();
    const std::string group_file = GroupFilePath(f, 1);
    const QStringList other_groups = {Text(ReadFileBytes(GroupFilePath(f, 0))),
                                      Text(ReadFileBytes(GroupFilePath(f, 2)))};

    ChooseCommand(f, kAllDuplicates);

    for (const std::string& duplicate : shown) QVERIFY(!OnDisk(RecordPath(duplicate)));
    QVERIFY(OnDisk(RecordPath(sources[1])));
    QVERIFY(f.Shown().empty());
    QCOMPARE(Texts(f.Sources()), Texts({sources[0], sources[2]}));
    QVERIFY(!OnDisk(group_file));
    // Row 1 has left the list, so the group that was at row 2 when `other_groups` was noted is now
    // found at row 1.
    QCOMPARE((QStringList{Text(ReadFileBytes(GroupFilePath(f, 0))),
                          Text(ReadFileBytes(GroupFilePath(f, 1)))}),
             other_groups);
  }

  void theDuplicateListFollowsTheFocusedSourceAfterCtrlArrow() {
    WindowFixture f;
    SearchShownGroups(f, 3, 3);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    // Ctrl with an arrow moves the focus to row 1 and leaves the selection on row 0. Focus and
    // selection now name different groups, and the checks below show that the command erases the
    // focused one and leaves the selected one, group file included.
    QTest::keyClick(f.form->ListBox1, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(f.form->ListBox1->ItemIndex(), 1);
    QCOMPARE(SelectedRows(f.form->ListBox1), Rows{0});
    const std::vector<std::string> sources = f.Sources();
    const std::vector<std::string> focused_group = DuplicatesOf(f, 1);
    const std::vector<std::string> selected_group = DuplicatesOf(f, 0);
    const std::string selected_group_file = ReadFileBytes(GroupFilePath(f, 0));

    ChooseCommand(f, kAllDuplicates);

    for (const std::string& path : focused_group) QVERIFY(!OnDisk(path));
    for (const std::string& path : selected_group) QVERIFY(OnDisk(path));
    QCOMPARE(Texts(f.Sources()), Texts({sources[0], sources[2]}));
    QCOMPARE(ReadFileBytes(GroupFilePath(f, 0)), selected_group_file);
  }

  // --- All four ---

  void eachCommandDoesNothingWhenItHasNothingToWorkOn_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("selected sources, none selected") << int(kSelectedSources);
    QTest::newRow("all sources, source list empty") << int(kAllSources);
    QTest::newRow("selected duplicates, none selected") << int(kSelectedDuplicates);
    QTest::newRow("all duplicates, source list empty") << int(kAllDuplicates);
  }

  void eachCommandDoesNothingWhenItHasNothingToWorkOn() {
    QFETCH(int, command);
    WindowFixture f;
    if (command == kAllSources || command == kAllDuplicates) {
      // Two files with different content form no group, so the search ends with an empty source
      // list, which is the case these two commands are tested for.
      f.tree.Write("a", "1");
      f.tree.Write("b", "2");
      SearchTree(f);
      QVERIFY(f.Sources().empty());
    } else {
      SearchShownGroups(f, 3, 3);
      // Clicked twice with Ctrl: focused and showing its group, but not selected.
      WindowFixture::ClickRow(f.form->ListBox1, 1, Qt::ControlModifier);
      WindowFixture::ClickRow(f.form->ListBox1, 1, Qt::ControlModifier);
      if (command == kSelectedDuplicates) {
        WindowFixture::ClickRow(f.form->ListBox2, 1, Qt::ControlModifier);
        WindowFixture::ClickRow(f.form->ListBox2, 1, Qt::ControlModifier);
      }
      QVERIFY(!f.Shown().empty());
    }
    const WindowState before = WindowState::Of(f);
    // Run by its handler, as the menu would not be expected to offer it. The state compared covers
    // both lists, the group files and the tree, down to inodes and change times.
    RunHandler(f, Command(command));
    ExpectSameState(WindowState::Of(f), before);
    QVERIFY(f.desktop.errors.isEmpty());
  }

  // A group file that is gone, or cut short by a full disk, ends the command at its group with an
  // error; the groups before it are erased and their rows go with their group files, the others
  // keep their rows, files and group files: the window never shows a row without its group.
  void aBrokenGroupFileStopsASourceListCommandAtItsGroup_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("broken_row");
    QTest::addColumn<Rows>("handled_rows");
    // handled_rows are the chosen rows that come before the broken one, since groups are worked
    // through from the top. With rows 1 and 3 selected and row 3 broken, row 1 is handled; with
    // every row taken and row 2 broken, rows 0 and 1 are.
    for (const char* how : {"missing", "cut"}) {
      QTest::addRow("selected, first one %s", how) << int(kSelectedSources) << how << 1 << Rows{};
      QTest::addRow("selected, second one %s", how) << int(kSelectedSources) << how << 3 << Rows{1};
      QTest::addRow("all, first one %s", how) << int(kAllSources) << how << 0 << Rows{};
      QTest::addRow("all, third one %s", how) << int(kAllSources) << how << 2 << Rows{0, 1};
    }
  }

  void aBrokenGroupFileStopsASourceListCommandAtItsGroup() {
    QFETCH(int, command);
    QFETCH(QString, how);
    QFETCH(int, broken_row);
    QFETCH(Rows, handled_rows);
    WindowFixture f;
    SearchShownGroups(f, 5, 3);
    SelectRows1And3ShowingRow0(f);
    const std::vector<std::string> sources = f.Sources();
    const std::vector<std::string> shown = f.Shown();
    std::vector<std::vector<std::string>> duplicates;
    std::vector<std::string> group_bytes;
    for (int row = 0; row < 5; ++row) {
      duplicates.push_back(DuplicatesOf(f, row));
      group_bytes.push_back(ReadFileBytes(GroupFilePath(f, row)));
    }
    const std::string broken = GroupFilePath(f, broken_row);
    if (how == "missing") {
      QVERIFY(std::filesystem::remove(broken));
    } else {
      // From here on the expected content of this group is the shortened one, so the check at the
      // end also shows that the command did not write to the file it stopped at.
      group_bytes[size_t(broken_row)] = CutToItsFirstRecord(broken);
    }

    ChooseCommand(f, Command(command));

    // Each group has three files, so its row counts two duplicates, while the cut file holds one
    // record. A missing file gives the error of opening it instead.
    QCOMPARE(
        f.desktop.errors,
        QStringList{how == "missing"
                        ? "Cannot open file \"" + Text(broken) + "\". No such file or directory."
                        : "Plik grupy \"" + Text(broken) +
                              "\" nie zgadza się ze swoim wierszem (powtórek w pliku: 1, w "
                              "wierszu: 2); nie usunięto żadnego pliku tej grupy."});
    QVERIFY(f.desktop.messages.size() == 1);  // the search's own: nothing stayed that was erased
    std::vector<std::string> rows_left;
    for (int row = 0; row < 5; ++row) {
      if (!handled_rows.contains(row)) rows_left.push_back(sources[size_t(row)]);
    }
    QCOMPARE(Texts(f.Sources()), Texts(rows_left));
    // The duplicate list is emptied once at least one group has been handled. If the very first
    // chosen group is broken, nothing was erased, and the list still shows row 0's group as
    // before.
    QCOMPARE(f.Shown().empty(), !handled_rows.isEmpty());
    if (handled_rows.isEmpty()) QCOMPARE(Texts(f.Shown()), Texts(shown));
    for (int row = 0; row < 5; ++row) {
      const bool handled = handled_rows.contains(row);
      for (const std::string& duplicate : duplicates[size_t(row)]) {
        QCOMPARE(OnDisk(duplicate), !handled);
      }
      const std::string group_file =
          GroupFileName(f.form->ProgramFolder, RecordGroupId(sources[size_t(row)]));
      // A group file is expected for each row that was not handled, except where the test itself
      // removed it.
      QCOMPARE(OnDisk(group_file), !handled && !(row == broken_row && how == "missing"));
      if (!handled && OnDisk(group_file)) {
        QCOMPARE(ReadFileBytes(group_file), group_bytes[size_t(row)]);
      }
    }
    for (const std::string& source : sources) QVERIFY(OnDisk(RecordPath(source)));
    // Every row left but the broken one shows its group when clicked.
    f.desktop.errors.clear();
    for (int row = 0; row < f.form->ListBox1->Items().Count(); ++row) {
      // The broken row is told by its record and not by its number, as the rows above it may have
      // gone. Clicking it would add an error to the list that must stay empty.
      if (f.Sources()[size_t(row)] == sources[size_t(broken_row)]) continue;
      WindowFixture::ClickRow(f.form->ListBox1, row);
      QCOMPARE(f.Shown().size(), size_t(2));
    }
    QCOMPARE(f.desktop.errors, QStringList());
  }

  // What stayed in the groups before the error is still told, and their rows show it.
  void aBrokenGroupFileAfterAKeptFileTellsWhatStayed() {
    WindowFixture f;
    SearchShownGroups(f, 3, 3);
    const std::vector<std::string> sources = f.Sources();
    const std::vector<std::string> first = DuplicatesOf(f, 0);
    // Group 0's files hold one byte; this one is rewritten since the search.
    f.tree.Write(first[0].substr(f.tree.Folder().size()), "z");
    const std::string cut_file = GroupFilePath(f, 1);
    const std::string cut = CutToItsFirstRecord(cut_file);

    // Group 0 is worked through first: its rewritten duplicate stays and the other one goes. Group
    // 1 then stops the command with the error, and group 2 is not reached. This gives one error
    // and, after the search's own message, one about the file that stayed.
    ChooseCommand(f, kAllSources);

    QCOMPARE(f.desktop.errors.size(), 1);
    QCOMPARE(f.desktop.messages.value(1),
             QString("Nie usunięto 1 pliku, pozostał na dysku:\n"
                     "• 1 plik: zmieniony lub podmieniony od czasu wyszukiwania"));
    QCOMPARE(f.Sources().size(), size_t(3));
    QCOMPARE(RecordDuplicateCount(f.Sources()[0]), std::string_view("1"));
    // Just one of the two records is left, with size 1, as "z" is as long as the byte it replaced.
    QCOMPARE(GroupFileLines(GroupFilePath(f, 0)), Texts({MakeFileRecord(first[0], 1)}));
    QVERIFY(OnDisk(first[0]) && !OnDisk(first[1]));
    QCOMPARE(ReadFileBytes(cut_file), cut);
    QCOMPARE(Texts(f.Sources()).mid(1), Texts(sources).mid(1));
  }

  void aLinkedDuplicateLosesTheLinkNeverItsTarget() {
    WindowFixture f;
    // The target lies outside the searched tree, so it is not found as a copy of its own. The one
    // group consists of the file "a" and the link.
    TempDir outside;
    const std::string target = outside.Write("c", "same");
    const std::string original = f.tree.Write("a", "same");
    const std::string link = f.tree.Path("link");
    QCOMPARE(::symlink(target.c_str(), link.c_str()), 0);
    SearchTree(f);
    QCOMPARE(f.Sources().size(), size_t(1));
    // "a" comes before "link" by name: the file is the source, the link its duplicate.
    QCOMPARE(RecordPath(f.Sources()[0]), original);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    // The record gives size 4, the length of "same" in the target, not the length of the link.
    QCOMPARE(Texts(f.Shown()), Texts({MakeFileRecord(link, 4)}));

    ChooseCommand(f, kSelectedSources);

    QVERIFY(!OnDisk(link));
    // Erasing through the link would have removed or emptied this file. OnDisk above looks at the
    // link itself, so the two checks together tell the link from its target.
    QCOMPARE(ReadFileBytes(target), std::string("same"));
    QCOMPARE(ReadFileBytes(original), std::string("same"));
  }

  // A link to a duplicate made the source is never erased: it is a name of the source. The
  // message says so, not that the search found it no copy, which the list contradicts.
  void aLinkToTheSourceStaysAndIsSaidToBeALink() {
    WindowFixture f;
    const std::string original = f.tree.Write("a", "same");
    const std::string link = f.tree.Path("b");
    const std::string target = f.tree.Write("c", "same");
    // The link holds the relative name "c", so it leads to the file beside it. Compared with "a"
    // it counts as a copy, and both "b" and "c" are listed as its duplicates.
    QCOMPARE(::symlink("c", link.c_str()), 0);
    SearchTree(f);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    QCOMPARE(Texts(f.Shown()), Texts({MakeFileRecord(link, 4), MakeFileRecord(target, 4)}));
    // "c" becomes the source: the link "b" now leads to it.
    WindowFixture::ClickRow(f.form->ListBox2, 1);
    // The swap puts "c" in the source row and "a" in its place in the list, so the duplicates are
    // now the link "b" and "a". The command that follows has to erase "a" and leave "b", because
    // "b" leads to the very file that is kept.
    FromEventLoop(f.form.get(), [&f] { f.form->Ustawjakoplikrdowy1Click(); });
    QCOMPARE(RecordPath(f.Sources()[0]), target);

    ChooseCommand(f, kAllSources);

    QVERIFY(!OnDisk(original));
    QCOMPARE(std::filesystem::read_symlink(link).string(), std::string("c"));
    QCOMPARE(ReadFileBytes(target), std::string("same"));
    QCOMPARE(f.desktop.messages.value(1),
             QString("Nie usunięto 1 pliku, pozostał na dysku:\n"
                     "• 1 plik: jest dowiązaniem symbolicznym do porównanego pliku źródłowego, "
                     "który pozostaje"));
    QCOMPARE(Texts(f.Shown()), Texts({MakeFileRecord(link, 4)}));
    QCOMPARE(RecordDuplicateCount(f.Sources()[0]), std::string_view("1"));
  }

  void linksToTheirSourcesHaveALineOfTheirOwn() {
    // Fills KeptFiles directly, without a window or any file. The message collects equal reasons
    // into one line and gives the lines an order of its own: the link to the source is added first
    // here, yet its line comes last.
    KeptFiles kept;
    using Kind = EraseOutcome::Kind;
    for (const Kind kind : {Kind::kLinkToSource, Kind::kNotCompared, Kind::kLinkToSource}) {
      kept.Add(EraseOutcome{kind, {}, {}, {}});
    }
    QCOMPARE(kept.Message(),
             QString("Nie usunięto 3 plików, pozostały na dysku:\n"
                     "• 1 plik: wyszukiwanie nie uznało go za kopię pliku źródłowego\n"
                     "• 2 pliki: każdy z nich jest dowiązaniem symbolicznym do swojego "
                     "porównanego pliku źródłowego, który pozostaje"));
  }

  void aReadOnlyDuplicateIsErased() {
    WindowFixture f;
    for (const char* name : {"a", "b"}) {
      const std::string path = f.tree.Write(name, "same");
      // On Linux, removing a file needs write permission on its folder, not on the file, so mode
      // 0444 must not stop the command.
      QCOMPARE(::chmod(path.c_str(), 0444), 0);
    }
    SearchTree(f);
    QCOMPARE(f.Sources().size(), size_t(1));
    const std::string source = RecordPath(f.Sources()[0]);
    const std::string duplicate = DuplicatesOf(f, 0).at(0);
    WindowFixture::ClickRow(f.form->ListBox1, 0);

    ChooseCommand(f, kSelectedSources);

    QVERIFY(!OnDisk(duplicate));
    QVERIFY(OnDisk(source));
  }

  // A file the command does not erase (changed since the search, or its source changed) stays on
  // disk and keeps its row; the group file and the count follow what stays.
  void aFileChangedSinceTheSearchKeepsItsRow_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("change");
    const char* commands[] = {"selected sources", "all sources", "selected duplicates",
                              "all duplicates"};
    // Four commands with eight changes each give 32 rows. `change` is built so that its first word
    // says which file is touched and its ending says how; the test reads both parts back with
    // startsWith and endsWith.
    for (int command = kSelectedSources; command <= kAllDuplicates; ++command) {
      for (const char* change :
           {"duplicate rewritten", "duplicate resized", "duplicate replaced",
            "duplicate edited, times put back", "source deleted", "source rewritten",
            "source replaced", "source edited, times put back"}) {
        QTest::addRow("%s, %s", commands[command - 1], change) << command << QString(change);
      }
    }
  }

  void aFileChangedSinceTheSearchKeepsItsRow() {
    QFETCH(int, command);
    QFETCH(QString, change);
    WindowFixture f;
    SearchShownGroups(f, 1, 3);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    // This command needs both duplicates selected so that it works on the same files as the other
    // three. For the others the click on the source row is enough.
    if (command == kSelectedDuplicates) {
      WindowFixture::ClickRow(f.form->ListBox2, 0);
      WindowFixture::ClickRow(f.form->ListBox2, 1, Qt::ShiftModifier);
    }
    const std::string source = RecordPath(f.Sources()[0]);
    const std::vector<std::string> duplicates = DuplicatesOf(f, 0);
    const bool source_changed = change.startsWith("source");
    const std::string changed = source_changed ? source : duplicates[0];
    // The times as the search saw them, noted before anything touches the file, so that they can
    // be put back after the edit.
    struct stat as_compared {};
    QCOMPARE(::stat(changed.c_str(), &as_compared), 0);
    AgeFile(changed);
    if (change.endsWith("times put back")) {
      // Writes "b" over "a", so the size stays 1, and then restores both times. Size and
      // modification time now look as they did at the search, and the difference lies in the
      // content. That is why this case expects the message about content and not the one about a
      // changed file. The substr turns the full path into one below the tree's folder, as Write
      // takes it.
      f.tree.Write(changed.substr(f.tree.Folder().size()), "b");
      const timespec times[2] = {as_compared.st_atim, as_compared.st_mtim};
      QCOMPARE(::utimensat(AT_FDCWD, changed.c_str(), times, 0), 0);
    } else if (change.endsWith("rewritten")) {
      f.tree.Write(changed.substr(f.tree.Folder().size()), "b");
    } else if (change.endsWith("resized")) {
      f.tree.Write(changed.substr(f.tree.Folder().size()), "aa");
    } else if (change.endsWith("replaced")) {
      // The new file has the same single byte "a" as the old one. What gives it away is that
      // another file now bears the name, so the expected result is that it counts as replaced
      // although its content is equal.
      const std::string other = f.tree.Write("replacement", "a");
      std::filesystem::rename(other, changed);
    } else {
      // Of the listed changes only "source deleted" gets here.
      std::filesystem::remove(changed);
    }

    ChooseCommand(f, Command(command));

    // A changed source leaves no duplicate with anything to be a copy of, so both stay. A changed
    // duplicate concerns itself alone: it stays and the other one goes.
    const std::vector<std::string> kept =
        source_changed ? duplicates : std::vector<std::string>{duplicates[0]};
    QCOMPARE(f.Sources().size(), size_t(1));
    QCOMPARE(GetTagValue(f.Sources()[0], "<i>"), std::to_string(kept.size()));
    QCOMPARE(DuplicatesOf(f, 0), kept);
    // What stays is in view, and one message says why.
    std::vector<std::string> shown;
    for (const std::string& row : f.Shown()) shown.push_back(RecordPath(row));
    QCOMPARE(shown, kept);
    QCOMPARE(f.form->ListBox1->ItemIndex(), 0);
    QVERIFY(f.desktop.errors.isEmpty());
    const QString one = "Nie usunięto 1 pliku, pozostał na dysku:\n• 1 plik: ";
    const QString two = "Nie usunięto 2 plików, pozostały na dysku:\n• 2 pliki: ";
    QString why;
    if (change.endsWith("times put back")) {
      why = source_changed ? two + "każdy z nich różni się już treścią od swojego pliku źródłowego"
                           : one + "jego treść różni się już od pliku źródłowego";
    } else {
      why = source_changed ? two + "plik źródłowy każdego z nich zmienił się lub zniknął"
                           : one + "zmieniony lub podmieniony od czasu wyszukiwania";
    }
    // The search's message comes first, then exactly one about what stayed, however many files
    // that is.
    QCOMPARE(f.desktop.messages, (QStringList{"Zakończono wyszukiwanie powtórek", why}));
    QCOMPARE(f.desktop.message_owners.back(), f.form.get());
    QCOMPARE(OnDisk(duplicates[0]), true);
    QCOMPARE(OnDisk(duplicates[1]), source_changed);
    QCOMPARE(OnDisk(source), change != "source deleted");
  }

  // Names that hold the bytes records and group files use as delimiters: the copy named so is
  // erased, and the files whose names a cut record would give stay.
  void hostileNamesAreErasedByTheirOwnName_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("all sources") << int(kAllSources);
    QTest::newRow("all duplicates") << int(kAllDuplicates);
  }

  void hostileNamesAreErasedByTheirOwnName() {
    QFETCH(int, command);
    WindowFixture f;
    const char* hostile[] = {"a%25b", "x<n>y", "line\nbreak", "cr\rname", "p>q<r"};
    const char* decoys[] = {"a%b", "x", "line", "cr", "p"};
    std::vector<std::string> copies;
    for (int k = 0; k < 5; ++k) {
      // Group k holds k + 1 times the letter at position k: "a", "bb", "ccc" and so on. Each pair
      // of hostile and plain name is thus a group of its own, and the decoys, whose texts all
      // differ, are in none. This gives the five groups expected after the search.
      const std::string content(size_t(k + 1), char('a' + k));
      copies.push_back(f.tree.Write(hostile[k], content));
      copies.push_back(f.tree.Write(Numbered("plain", k), content));
      f.tree.Write(decoys[k], "decoy " + std::to_string(k));
    }
    SearchTree(f);
    QCOMPARE(f.Sources().size(), size_t(5));

    // "All sources" empties the list in one pass, "all duplicates" takes one group per pass. The
    // comparison at the end of the loop returns from the test if a pass removed no row, so the
    // loop cannot run forever.
    while (!f.Sources().empty()) {
      const size_t before = f.Sources().size();
      WindowFixture::ClickRow(f.form->ListBox1, 0);
      ChooseCommand(f, Command(command));
      QCOMPARE(f.Sources().size(), command == kAllSources ? size_t(0) : before - 1);
    }
    for (int k = 0; k < 5; ++k) {
      // Either file of a pair may have been chosen as the source, so the test does not say which
      // stays, just that exactly one of the two does.
      QCOMPARE(int(OnDisk(copies[size_t(2 * k)])) + int(OnDisk(copies[size_t(2 * k + 1)])), 1);
      QCOMPARE(ReadFileBytes(f.tree.Path(decoys[k])), "decoy " + std::to_string(k));
    }
  }

  // A duplicate the system will not remove (its folder cannot be written) keeps its row, and the
  // message gives the system's reason.
  void anUndeletableDuplicateKeepsItsRow_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("selected sources") << int(kSelectedSources);
    QTest::newRow("all sources") << int(kAllSources);
    QTest::newRow("selected duplicates") << int(kSelectedDuplicates);
    QTest::newRow("all duplicates") << int(kAllDuplicates);
  }

  void anUndeletableDuplicateKeepsItsRow() {
    QFETCH(int, command);
    WindowFixture f;
    f.tree.Write("locked/a", "same");
    f.tree.Write("locked/b", "same");
    const std::string locked = f.tree.Path("locked");
    // Root removes from any folder whatever its mode: a read-only mount refuses it too.
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
      // It takes two calls: a bind mount ignores the read-only flag when it is made, and the flag
      // is applied by remounting it. Binding the folder onto itself keeps its path, so the tree
      // looks the same to the search. Where mounts are not permitted, as in many containers, the
      // test is skipped.
      if (::mount(locked.c_str(), locked.c_str(), nullptr, MS_BIND, nullptr) != 0)
        QSKIP("bind mount refused here");
      if (::mount(nullptr, locked.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
          0) {
        ::umount2(locked.c_str(), MNT_DETACH);
        QSKIP("read-only remount refused here");
      }
    } else {
      // Without write permission a folder's entries can be read and its files opened, but none can
      // be removed.
      QCOMPARE(::chmod(locked.c_str(), 0555), 0);
    }
    f.form->CheckBox1->setChecked(true);  // the copies lie in a subfolder
    SearchTree(f);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    if (command == kSelectedDuplicates) WindowFixture::ClickRow(f.form->ListBox2, 0);
    ChooseCommand(f, Command(command));
    // The folder is made writable again directly after the command, before any comparison can end
    // the test early. Otherwise the temporary tree could not be removed.
    if (as_root) {
      ::umount2(locked.c_str(), MNT_DETACH);
    } else {
      ::chmod(locked.c_str(), 0755);
    }
    QCOMPARE(f.Sources().size(), size_t(1));
    QCOMPARE(f.Shown().size(), size_t(1));
    QVERIFY(OnDisk(RecordPath(f.Shown()[0])));
    QCOMPARE(f.desktop.messages.back(),
             QString("Nie usunięto 1 pliku, pozostał na dysku:\n"
                     "• 1 plik: system odmówił usunięcia (%1)")
                 .arg(as_root ? "Read-only file system" : "Permission denied"));
  }

  // A duplicate another program holds a lock on stays, with its row and the reason; the other
  // group's duplicate goes.
  void aDuplicateLockedByAnotherProgramStaysWithItsReason() {
    WindowFixture f;
    SearchShownGroups(f, 2, 2);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    const std::string locked = DuplicatesOf(f, 0).at(0);
    const std::string unlocked = DuplicatesOf(f, 1).at(0);
    const int holder = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    // An exclusive flock can be taken on a descriptor opened for reading, and it conflicts with
    // one tried through another opening of the same file. It has to be held until the command has
    // ended.
    QVERIFY(holder >= 0 && ::flock(holder, LOCK_EX) == 0);

    ChooseCommand(f, kAllSources);
    ::close(holder);

    QCOMPARE(ReadFileBytes(locked), std::string("a"));
    // The locked file is in the first group, so this also shows that a file that stays does not
    // keep the command from going on to the next group.
    QVERIFY(!OnDisk(unlocked));
    QCOMPARE(f.Sources().size(), size_t(1));
    QCOMPARE(f.Shown().size(), size_t(1));
    QCOMPARE(f.desktop.messages.back(),
             QString("Nie usunięto 1 pliku, pozostał na dysku:\n"
                     "• 1 plik: inny program ma go otwartego do zapisu lub zablokowanego"));
  }

  // A file that could not go back for another reason than a taken name is not said to have lost
  // its name to another file: the message says the move back failed, and why.
  void aFailedMoveBackIsToldWithItsReason() {
    KeptFiles kept;
    // The values are, in order: what came of the file, the system's reason for refusing the
    // removal, the path where the file was left, and why its name could not be given back. The
    // last two are set when a file stayed under the name the program gave it.
    kept.Add(EraseOutcome{EraseOutcome::Kind::kSourceChanged,
                          {},
                          "/d/.klonyx-erasing-1-ab",
                          {NameFault::kRefused, SystemReason::FromErrno(EROFS)}});
    QCOMPARE(kept.Message(),
             QString("Nie usunięto 1 pliku, pozostał na dysku:\n"
                     "• 1 plik: jego plik źródłowy zmienił się lub zniknął\n\n"
                     "Nie udało się przywrócić jego nazwy, więc pozostał pod nazwą nadaną przez "
                     "program:\n/d/.klonyx-erasing-1-ab (%1)")
                 .arg(QString::fromLocal8Bit(std::strerror(EROFS))));
    // With a second file, whose name was taken, the message has one of each kind and must speak of
    // "one of them" in both parts.
    kept.Add(EraseOutcome{EraseOutcome::Kind::kHeld,
                          {},
                          "/d/.klonyx-erasing-1-cd",
                          {NameFault::kNameTaken, SystemReason::FromErrno(EEXIST)}});
    QVERIFY(kept.Message().contains("Nazwy jednego z nich nie udało się przywrócić"));
    QVERIFY(kept.Message().contains("Nazwę jednego z nich zajął w tym czasie inny plik"));
    // The two files added from here bring each kind to two, so both parts must change to their
    // plural forms with the number 2.
    kept.Add(EraseOutcome{EraseOutcome::Kind::kHeld,
                          {},
                          "/d/.klonyx-erasing-1-ef",
                          {NameFault::kNameTaken, SystemReason::FromErrno(EEXIST)}});
    kept.Add(EraseOutcome{EraseOutcome::Kind::kHeld,
                          {},
                          "/d/.klonyx-erasing-1-gh",
                          {NameFault::kRefused, SystemReason::FromErrno(EROFS)}});
    QVERIFY(
        kept.Message().contains("\n\nNazwy 2 z nich zajęły w tym czasie inne pliki, więc "
                                "pozostały one pod nazwami nadanymi przez program:\n"));
    QVERIFY(
        kept.Message().contains("\n\nNazw 2 z nich nie udało się przywrócić, więc pozostały "
                                "one pod nazwami nadanymi przez program:\n"));
    QCOMPARE(LeftHiddenMessage({"/d/.klonyx-erasing-1-ab"}),
             QString("Przerwane usuwanie zostawiło plik pod nazwą nadaną przez program i nie "
                     "udało się przywrócić jego nazwy (jest zajęta lub system odmówił), więc "
                     "pozostał tutaj:\n/d/.klonyx-erasing-1-ab"));
  }

  // Moved aside to be erased, then kept, a duplicate whose name a new file took meanwhile stays
  // under the program's hidden name; the message says where.
  void aKeptFileWhoseNameWasTakenIsShownWhereItStays() {
    WindowFixture f;
    SearchShownGroups(f, 1, 2);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    const std::string source = RecordPath(f.Sources()[0]);
    const std::string duplicate = DuplicatesOf(f, 0).at(0);
    // The erasing calls this function after each of its steps. At kMovedAside the duplicate no
    // longer has its own name, so a new file can take it, and the touched source then makes the
    // command keep the duplicate. It has to be moved back and cannot be. The captured variables
    // stay alive for as long as the command runs.
    f.form->Compared.between_steps = [&](EraseStep step) {
      if (step != EraseStep::kMovedAside) return;
      f.tree.Write(duplicate.substr(f.tree.Folder().size()), "saved anew");
      AgeFile(source);
    };

    ChooseCommand(f, kAllDuplicates);

    std::string kept_as;
    for (const auto& entry : std::filesystem::directory_iterator(f.tree.Folder())) {
      if (entry.path().filename().string().starts_with(".klonyx-erasing-"))
        kept_as = entry.path().string();
    }
    QVERIFY(!kept_as.empty());
    // Both contents are checked: the old copy must have survived under its hidden name, and the
    // new file must not have been overwritten by the move back.
    QCOMPARE(ReadFileBytes(kept_as), std::string("a"));
    QCOMPARE(ReadFileBytes(duplicate), std::string("saved anew"));
    QCOMPARE(f.desktop.messages.back(),
             "Nie usunięto 1 pliku, pozostał na dysku:\n"
             "• 1 plik: jego plik źródłowy zmienił się lub zniknął\n\n"
             "Jego nazwę zajął w tym czasie inny plik, więc pozostał pod nazwą nadaną przez "
             "program:\n" +
                 Text(kept_as));
    QCOMPARE(f.Shown().size(), size_t(1));
  }

  // "1 plik", "2 pliki", "5 plików": the count agrees with its noun as Polish numerals want it.
  void theMessageCountsFilesInPolish_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("line");
    const QString many = "Nie usunięto %1 plików, pozostały na dysku:";
    QTest::newRow("1") << 1 << "Nie usunięto 1 pliku, pozostał na dysku:"
                       << "• 1 plik: zmieniony lub podmieniony od czasu wyszukiwania";
    // These take "pliki": the last digit is 2, 3 or 4 and the last two are not 12, 13 or 14. So 22
    // and 104 belong here. The headline keeps "plików" for every count above 1, as the noun there
    // follows a negated verb.
    for (const int count : {2, 4, 22, 104}) {
      QTest::addRow("%d", count) << count << many.arg(count)
                                 << QString(
                                        "• %1 pliki: zmienione lub podmienione od czasu "
                                        "wyszukiwania")
                                        .arg(count);
    }
    // These take "plików": 12, 14 and 112 end in 2 or 4 but fall under the exception for 12 to 14,
    // and 21 does not go with 1 although it ends in it.
    for (const int count : {5, 11, 12, 14, 21, 25, 111, 112}) {
      QTest::addRow("%d", count) << count << many.arg(count)
                                 << QString(
                                        "• %1 plików: zmienione lub podmienione od czasu "
                                        "wyszukiwania")
                                        .arg(count);
    }
  }

  void theMessageCountsFilesInPolish() {
    QFETCH(int, count);
    QFETCH(QString, headline);
    QFETCH(QString, line);
    KeptFiles kept;
    // A file that was erased, or was already gone, has not stayed. Neither may count, and with
    // nothing else added the message must be empty.
    kept.Add(EraseOutcome{EraseOutcome::Kind::kErased, {}, {}, {}});
    kept.Add(EraseOutcome{EraseOutcome::Kind::kAlreadyGone, {}, {}, {}});
    QCOMPARE(kept.Message(), QString());
    for (int file = 0; file < count; ++file)
      kept.Add(EraseOutcome{EraseOutcome::Kind::kChanged, {}, {}, {}});
    QCOMPARE(kept.Count(), count);
    QCOMPARE(kept.Message(), headline + "\n" + line);
  }

  // Each reason has its own line, the system's reasons one line each.
  void theMessageGivesALinePerReason() {
    KeptFiles kept;
    using Kind = EraseOutcome::Kind;
    for (const Kind kind : {Kind::kChanged, Kind::kDiffers, Kind::kDiffers, Kind::kSourceChanged,
                            Kind::kNotCompared, Kind::kNotCompared, Kind::kNotCompared}) {
      kept.Add(EraseOutcome{kind, {}, {}, {}});
    }
    // Equal system errors share a line and different ones do not: EACCES twice gives "2 pliki",
    // EROFS once gives "1 plik". With the seven files added above, the headline reads 10.
    for (const int error : {EACCES, EROFS, EACCES}) {
      kept.Add(EraseOutcome{Kind::kRefused, SystemReason::FromErrno(error), {}, {}});
    }
    QCOMPARE(kept.Message(),
             QString("Nie usunięto 10 plików, pozostały na dysku:\n"
                     "• 1 plik: zmieniony lub podmieniony od czasu wyszukiwania\n"
                     "• 2 pliki: każdy z nich różni się już treścią od swojego pliku źródłowego\n"
                     "• 1 plik: jego plik źródłowy zmienił się lub zniknął\n"
                     "• 3 pliki: wyszukiwanie nie uznało żadnego z nich za kopię jego pliku "
                     "źródłowego\n"
                     "• 2 pliki: system odmówił usunięcia (Permission denied)\n"
                     "• 1 plik: system odmówił usunięcia (Read-only file system)"));
  }

  // A group file cut short (a failed write) must not pass for a group whose files all went: the
  // command stops with an error, erases nothing of that group and keeps its row.
  void aGroupFileShorterThanItsRowIsAnError_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("selected sources") << int(kSelectedSources);
    QTest::newRow("all sources") << int(kAllSources);
  }

  void aGroupFileShorterThanItsRowIsAnError() {
    QFETCH(int, command);
    WindowFixture f;
    SearchShownGroups(f, 2, 3);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    const std::vector<std::string> sources = f.Sources();
    const std::vector<std::string> duplicates = DuplicatesOf(f, 0);
    const std::string group_file = GroupFilePath(f, 0);
    // The source row still counts two duplicates. The one record left is valid in itself, so the
    // mismatch with the row is the one thing that can show the file was cut.
    const std::string cut = CutToItsFirstRecord(group_file);  // the first record of two

    ChooseCommand(f, Command(command));

    QCOMPARE(f.desktop.errors,
             QStringList{"Plik grupy \"" + Text(group_file) +
                         "\" nie zgadza się ze swoim wierszem (powtórek w pliku: 1, w wierszu: "
                         "2); nie usunięto żadnego pliku tej grupy."});
    QCOMPARE(Texts(f.Sources()), Texts(sources));
    for (const std::string& duplicate : duplicates) QVERIFY(OnDisk(duplicate));
    QCOMPARE(ReadFileBytes(group_file), cut);
  }

  // Clicked, a group file cut short shows no duplicate, so no command of the duplicate list can
  // take the row as if its files all went.
  void aGroupFileShorterThanItsRowShowsNoDuplicate() {
    WindowFixture f;
    SearchShownGroups(f, 2, 3);
    const std::vector<std::string> sources = f.Sources();
    const std::vector<std::string> duplicates = DuplicatesOf(f, 0);
    const std::string group_file = GroupFilePath(f, 0);
    const std::string cut = CutToItsFirstRecord(group_file);  // the first record of two

    // The file is cut before the first click on this row, so the click is what reads it and
    // reports the mismatch. If the one remaining record were shown, deleting it would make the
    // group look finished while a duplicate was still on disk.
    WindowFixture::ClickRow(f.form->ListBox1, 0);

    QCOMPARE(f.desktop.errors,
             QStringList{"Plik grupy \"" + Text(group_file) +
                         "\" nie zgadza się ze swoim wierszem (powtórek w pliku: 1, w wierszu: "
                         "2); nie pokazano powtórek tej grupy."});
    QCOMPARE(f.form->ListBox2->Items().Count(), 0);
    // Lets the menu set its items for the empty list; their state is read directly, as Choose()
    // would fail on a disabled item.
    emit f.form->PopupMenu2->aboutToShow();
    QVERIFY(!f.form->Usutenplik1->isEnabled());
    QVERIFY(!f.form->Usuwszystkiepowtrkizlisty1->isEnabled());
    QCOMPARE(Texts(f.Sources()), Texts(sources));
    for (const std::string& duplicate : duplicates) QVERIFY(OnDisk(duplicate));
    QCOMPARE(ReadFileBytes(group_file), cut);
  }

  // A delete that compares for more than a moment shows how far it is and lets the window's events
  // run, its inputs off meanwhile; at its end the bar is hidden and the inputs are back.
  void aLongCompareShowsProgressAndLetsEventsRun() {
    WindowFixture f;
    const std::string content(3 << 20, 'x');
    for (const char* name : {"a", "b", "c"}) f.tree.Write(name, content);
    SearchTree(f);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    // With a limit of 0 ms the erasing counts as long from its start, so the test need not depend
    // on the speed of the machine.
    f.form->ErasingShowsProgressAfterMs = 0;
    bool event_ran = false;
    QList<bool> bar_shown, inputs_on;
    QList<int> values;
    // At kMovedAside an event is queued for the window, to be found delivered at the end. At
    // kCompared the bar, the inputs and the progress value are noted, once for each of the two
    // duplicates. inputs_on is true if even one of the three controls is enabled.
    f.form->Compared.between_steps = [&](EraseStep step) {
      if (step == EraseStep::kMovedAside) {
        QMetaObject::invokeMethod(
            f.form.get(), [&] { event_ran = true; }, Qt::QueuedConnection);
      }
      if (step != EraseStep::kCompared) return;
      bar_shown << f.form->ProgressBar1->isVisible();
      inputs_on << (f.form->ListBox1->isEnabled() || f.form->ListBox2->isEnabled() ||
                    f.form->BitBtn2->isEnabled());
      values << f.form->ProgressBar1->value();
    };
    QTest::qWait(20);  // the pump lets events run at most every 15 ms

    ChooseCommand(f, kAllSources);

    QCOMPARE(bar_shown, (QList<bool>{true, true}));
    QCOMPARE(inputs_on, (QList<bool>{false, false}));
    // Bytes compared of bytes to compare: the first duplicate, then both.
    QCOMPARE(f.form->ProgressBar1->maximum(), 6 << 20);
    // Each file holds 3 << 20 = 3145728 bytes. After the first duplicate the bar stands at that
    // value, after the second at 6291456, which is its maximum.
    QCOMPARE(values, (QList<int>{3 << 20, 6 << 20}));
    QVERIFY(event_ran);
    QVERIFY(!f.form->ProgressBar1->isVisible());
    QVERIFY(f.form->ListBox1->isEnabled() && f.form->ListBox2->isEnabled() &&
            f.form->BitBtn2->isEnabled());
    QVERIFY(f.Sources().empty());
    QVERIFY(f.desktop.errors.isEmpty());
    QCOMPARE(f.desktop.messages.size(), 1);  // the search's own: everything went
  }

  // While a long compare has the inputs off, Space and Return change no option and open nothing;
  // the list that had the focus has it again afterwards.
  void keysPressedDuringALongCompareChangeNothing() {
    WindowFixture f;
    for (const char* name : {"a", "b", "c"}) f.tree.Write(name, std::string(1 << 16, 'x'));
    SearchTree(f);
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    // Focus may arrive a little after the click, so this waits for it. The last check of the test
    // means something only if the list really had the focus beforehand.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.form->ListBox1));
    f.form->ErasingShowsProgressAfterMs = 0;
    AboutBoxesClosed about_boxes;
    int pressed = 0;
    f.form->Compared.between_steps = [&](EraseStep step) {
      // `pressed` counts the compares, not the keys: it is raised only when the step is kCompared,
      // because the first condition ends the test otherwise. The keys are sent at the first
      // compare alone, and two duplicates bring the count to 2.
      if (step != EraseStep::kCompared || pressed++ > 0) return;
      QVERIFY(f.form->ProgressBar1->isVisible());
      for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) PressKey(f.form.get(), key);
    };

    ChooseCommand(f, kAllSources);

    about_boxes.Stop();
    QCOMPARE(pressed, 2);
    QCOMPARE(about_boxes.Count(), 0);
    for (QCheckBox* option : {f.form->CheckBox1, f.form->CheckBox3, f.form->CheckBox2}) {
      QVERIFY2(!option->isChecked(), qPrintable(option->objectName()));
    }
    QCOMPARE(f.desktop.messages.size(), 1);  // the search's own
    QVERIFY(f.desktop.opened.isEmpty());
    QVERIFY(f.Sources().empty());
    // Disabling a control takes the focus from it, and enabling it does not give it back, so the
    // command has to restore it itself.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.form->ListBox1));
  }

  // Closing the window while a long delete lets events run stops the erasing: nothing more goes.
  void closingTheWindowDuringALongDeleteErasesNothingMore() {
    WindowFixture f;
    SearchShownGroups(f, 3, 2);
    const std::vector<std::string> duplicates = {DuplicatesOf(f, 0).at(0), DuplicatesOf(f, 1).at(0),
                                                 DuplicatesOf(f, 2).at(0)};
    f.form->ErasingShowsProgressAfterMs = 0;
    // The window is closed at the first kCompared step. By then the first duplicate has been
    // compared and its erasing is carried through; the duplicates of the other two groups have not
    // been started and must stay. The isVisible() test keeps the window from being closed a second
    // time.
    f.form->Compared.between_steps = [&](EraseStep step) {
      // As the close request would run from the events of the first erase.
      if (step == EraseStep::kCompared && f.form->isVisible()) f.form->close();
    };

    ChooseCommand(f, kAllSources);

    QVERIFY(!f.form->isVisible());
    QVERIFY(!OnDisk(duplicates[0]));
    QVERIFY(OnDisk(duplicates[1]) && OnDisk(duplicates[2]));
    QVERIFY(f.desktop.errors.isEmpty());
    QCOMPARE(f.desktop.messages.size(), 1);  // the search's own
  }

  // A short delete neither shows the bar nor lets events run.
  void aShortDeleteShowsNoProgress() {
    WindowFixture f;
    SearchShownGroups(f, 2, 3);
    // A limit of one minute, which so small a delete does not reach. Two groups of three files
    // have four duplicates, hence the four values below.
    f.form->ErasingShowsProgressAfterMs = 60'000;
    QList<bool> bar_shown;
    f.form->Compared.between_steps = [&](EraseStep step) {
      if (step == EraseStep::kCompared) bar_shown << f.form->ProgressBar1->isVisible();
    };
    ChooseCommand(f, kAllSources);
    QCOMPARE(bar_shown, (QList<bool>{false, false, false, false}));
    QVERIFY(f.Sources().empty());
  }

  // --- Ustaw jako plik źródłowy ---

  void promotionDoesNothingWithAnEmptyList_data() {
    QTest::addColumn<bool>("sources");
    QTest::newRow("no source rows") << false;
    QTest::newRow("no duplicate rows") << true;
  }

  void promotionDoesNothingWithAnEmptyList() {
    QFETCH(bool, sources);
    WindowFixture f;
    if (sources) {
      SearchShownGroups(f, 2, 2);
      // Moves the focus to a row without a click, so the duplicate list is not loaded. That gives
      // a source list with rows beside an empty duplicate list.
      f.form->ListBox1->SetItemIndex(1);
    } else {
      f.tree.Write("a", "1");
      SearchTree(f);
    }
    QVERIFY(f.Shown().empty());
    const WindowState before = WindowState::Of(f);
    // The handler is called directly, without the menu, so that its own check for an empty list is
    // what is tested.
    FromEventLoop(f.form.get(), [&f] { f.form->Ustawjakoplikrdowy1Click(); });
    ExpectSameState(WindowState::Of(f), before);
    QVERIFY(f.desktop.errors.isEmpty());
  }

  void theFocusedDuplicateBecomesTheSource_data() {
    QTest::addColumn<Rows>("selected_before");
    QTest::addColumn<int>("focused");
    QTest::addColumn<Rows>("selected_after");
    // After the command the promoted row is selected in addition to those that were: {0, 1, 2}
    // with row 3 focused becomes {0, 1, 2, 3}. A focused row that was already selected changes
    // nothing.
    QTest::newRow("focused, not selected") << Rows{} << 1 << Rows{1};
    QTest::newRow("three selected, a fourth focused") << Rows{0, 1, 2} << 3 << Rows{0, 1, 2, 3};
    QTest::newRow("focused and selected") << Rows{2} << 2 << Rows{2};
  }

  void theFocusedDuplicateBecomesTheSource() {
    QFETCH(Rows, selected_before);
    QFETCH(int, focused);
    QFETCH(Rows, selected_after);
    WindowFixture f;
    SearchShownGroups(f, 3, 5);
    // Source row 1 focused and shown but not selected; row 2 selected.
    WindowFixture::ClickRow(f.form->ListBox1, 2);
    WindowFixture::ClickRow(f.form->ListBox1, 1, Qt::ControlModifier);
    WindowFixture::ClickRow(f.form->ListBox1, 1, Qt::ControlModifier);
    QCOMPARE(SelectedRows(f.form->ListBox1), Rows{2});
    for (const int row : selected_before) {
      WindowFixture::ClickRow(f.form->ListBox2, row, Qt::ControlModifier);
    }
    // Two Ctrl clicks move the focus to the row and leave it unselected. In the row where the
    // focused duplicate is selected too, it was the last one clicked and already has the focus.
    if (!selected_before.contains(focused)) {
      WindowFixture::ClickRow(f.form->ListBox2, focused, Qt::ControlModifier);
      WindowFixture::ClickRow(f.form->ListBox2, focused, Qt::ControlModifier);
    }
    QCOMPARE(f.form->ListBox2->ItemIndex(), focused);
    QCOMPARE(SelectedRows(f.form->ListBox2), selected_before);
    const std::vector<std::string> sources = f.Sources();
    const std::vector<std::string> shown = f.Shown();
    const std::string group_file = GroupFilePath(f, 1);
    const QStringList group_before = GroupFileLines(group_file);
    const QStringList tree_before = DiskState(f.tree.Folder());
    // Both references lead into the copies made above, not into the lists, so they still give the
    // old records after the swap.
    const std::string& source = sources[1];
    const std::string& duplicate = shown[size_t(focused)];
    QSignalSpy clicks(f.form->ListBox1, &TListBox::Click);

    Choose(f.form->PopupMenu2, f.form->Ustawjakoplikrdowy1);

    // The id and the count belong to the group and stay in the source row, while <n> and <r>
    // belong to the file and are exchanged. The duplicate's row takes the source's pair in the
    // same place, so the order of the list does not change.
    QStringList expected_sources = Texts(sources);
    expected_sources[1] = Text(MakeSourceRecord(
        GetTagValue(source, "<id>"),
        JoinFileRecord(GetTagValue(duplicate, "<n>"), GetTagValue(duplicate, "<r>")),
        GetTagValue(source, "<i>")));
    QStringList expected_shown = Texts(shown);
    expected_shown[focused] =
        Text(JoinFileRecord(GetTagValue(source, "<n>"), GetTagValue(source, "<r>")));
    QCOMPARE(Texts(f.Sources()), expected_sources);
    QCOMPARE(Texts(f.Shown()), expected_shown);
    QCOMPARE(f.form->ListBox1->ItemIndex(), 1);
    QCOMPARE(SelectedRows(f.form->ListBox1), (Rows{1, 2}));
    QCOMPARE(f.form->ListBox2->ItemIndex(), focused);
    QCOMPARE(SelectedRows(f.form->ListBox2), selected_after);
    QStringList expected_group = group_before;
    expected_group[focused] = expected_shown[focused];
    // The group file must hold the exchanged record on the same line as the list, with the other
    // lines as they were.
    QCOMPARE(ReadFileBytes(group_file), CrLfLines(expected_group));
    QCOMPARE(f.form->CurrentGroupId, RecordGroupId(source));
    // The swap is a matter of lists and group file: no searched file may be renamed, rewritten or
    // even given a new change time.
    QCOMPARE(DiskState(f.tree.Folder()), tree_before);
    QCOMPARE(clicks.count(), 0);
    QVERIFY(f.desktop.errors.isEmpty());
  }

  void promotingTwiceRestoresRowsAndGroupFile() {
    WindowFixture f;
    SearchShownGroups(f, 2, 4);
    WindowFixture::ClickRow(f.form->ListBox1, 1);
    WindowFixture::ClickRow(f.form->ListBox2, 2);
    const std::vector<std::string> sources = f.Sources();
    const std::vector<std::string> shown = f.Shown();
    const std::string group_bytes = ReadFileBytes(GroupFilePath(f, 1));
    Choose(f.form->PopupMenu2, f.form->Ustawjakoplikrdowy1);
    // Without this check a command that did nothing would pass, since the comparisons below want
    // the state from the beginning.
    QVERIFY(Texts(f.Sources()) != Texts(sources));
    // The focus is still on duplicate row 2, which now holds the former source, so the second swap
    // exchanges the same two files back.
    Choose(f.form->PopupMenu2, f.form->Ustawjakoplikrdowy1);
    QCOMPARE(Texts(f.Sources()), Texts(sources));
    QCOMPARE(Texts(f.Shown()), Texts(shown));
    QCOMPARE(ReadFileBytes(GroupFilePath(f, 1)), group_bytes);
  }

  void aReloadShowsTheSwappedRows() {
    WindowFixture f;
    SearchShownGroups(f, 2, 4);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    WindowFixture::ClickRow(f.form->ListBox2, 1);
    Choose(f.form->PopupMenu2, f.form->Ustawjakoplikrdowy1);
    const std::vector<std::string> swapped = f.Shown();
    WindowFixture::ClickRow(f.form->ListBox1, 1);
    // Makes sure the other group really replaced the rows. Coming back to row 0 then reads the
    // swapped records from the group file and not from what the list still held.
    QVERIFY(f.Shown() != swapped);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    QCOMPARE(Texts(f.Shown()), Texts(swapped));
  }

  void deletingAfterASwapKeepsThePromotedFile() {
    WindowFixture f;
    SearchShownGroups(f, 2, 4);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    WindowFixture::ClickRow(f.form->ListBox2, 1);
    const std::string former_source = RecordPath(f.Sources()[0]);
    const std::vector<std::string> duplicates = DuplicatesOf(f, 0);
    // From here the former source is one of the three duplicates, and duplicates[1] is the source.
    // The delete command must follow the new roles, even though the paths noted above were taken
    // under the old ones.
    Choose(f.form->PopupMenu2, f.form->Ustawjakoplikrdowy1);
    QCOMPARE(RecordPath(f.Sources()[0]), duplicates[1]);

    ChooseCommand(f, kSelectedSources);

    QVERIFY(OnDisk(duplicates[1]));
    QVERIFY(!OnDisk(former_source));
    QVERIFY(!OnDisk(duplicates[0]) && !OnDisk(duplicates[2]));
    QCOMPARE(f.Sources().size(), size_t(1));
  }

  void aGroupFileThatCannotBeSavedLeavesTheListsSwapped_data() { AddBreakRows(); }

  void aGroupFileThatCannotBeSavedLeavesTheListsSwapped() {
    QFETCH(QString, how);
    WindowFixture f;
    SearchShownGroups(f, 2, 4);
    WindowFixture::ClickRow(f.form->ListBox1, 0);
    WindowFixture::ClickRow(f.form->ListBox2, 1);
    const std::string source = f.Sources()[0];
    const std::vector<std::string> shown = f.Shown();
    const std::string group_file = GroupFilePath(f, 0);
    const std::string group_bytes = ReadFileBytes(group_file);
    const QStringList tree_before = DiskState(f.tree.Folder());
    // Spoiled after both lists were filled, so the swap has its records and just the saving can
    // fail.
    const int holder = BreakGroupFile(group_file, how);

    Choose(f.form->PopupMenu2, f.form->Ustawjakoplikrdowy1);
    if (holder >= 0) ::close(holder);

    QCOMPARE(f.desktop.errors, QStringList{CannotCreate(group_file, how)});
    // The lists are swapped before the file is saved, and the error does not swap them back. List
    // and group file therefore disagree until the group is loaded again.
    QCOMPARE(RecordPath(f.Sources()[0]), RecordPath(shown[1]));
    QCOMPARE(RecordPath(f.Shown()[1]), RecordPath(source));
    QCOMPARE(DiskState(f.tree.Folder()), tree_before);
    if (how == "folder") {
      QVERIFY(std::filesystem::is_directory(group_file));
    } else {
      QCOMPARE(ReadFileBytes(group_file), group_bytes);
      // A reload shows the duplicates as they were before the swap.
      WindowFixture::ClickRow(f.form->ListBox1, 1);
      // The click on row 1 replaces the shown rows, and this one loads row 0's group from the
      // file, which was not rewritten. The duplicates appear as they were before the swap.
      WindowFixture::ClickRow(f.form->ListBox1, 0);
      QCOMPARE(Texts(f.Shown()), Texts(shown));
    }
  }
};

// The class with Q_OBJECT is declared in this .cpp, so the code moc makes for it has to be
// included at the end, under this file's own name. If the file is renamed, the include must
// follow.
KLONYX_WINDOW_TEST_MAIN(FileCommandsTest)
#include "file_commands_test.moc"
