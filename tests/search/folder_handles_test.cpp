// SPDX-License-Identifier: MIT
#include "search/folder_handles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/string_list.h"
#include "search/folder_scan.h"
#include "search/records.h"
#include "support/deep_chain.h"
#include "support/headless_host.h"
#include "support/temp_dir.h"

namespace klonyx {
namespace {

// What opening the file by `name` reads.
std::string Read(const EntryName& name) {
  const UniqueFd file(::openat(name.folder, name.name.c_str(), O_RDONLY | O_CLOEXEC));
  char buffer[64] = {};
  const ssize_t got = file.valid() ? ::read(file.get(), buffer, sizeof buffer) : -1;
  return got < 0 ? "(not opened)" : std::string(buffer, static_cast<std::size_t>(got));
}

// A scanned tree of three files in two folders.
class FolderHandlesTest : public ::testing::Test {
 protected:
  FolderHandlesTest() {
    dir_.Write("a/one", "first");
    dir_.Write("a/two", "second");
    dir_.Write("b/three", "third");
    HeadlessHost host;
    host.search_subfolders = true;
    ScanFolder(dir_.Folder(), files_, host, 0);
    for (std::size_t file = 0; file < files_.Count(); ++file) index_[files_.Path(file)] = file;
  }

  // A path that was not scanned throws here, where the subscript operator would quietly add it as
  // file 0.
  std::size_t File(const std::string& relative) { return index_.at(dir_.Path(relative)); }

  TempDir dir_;
  TStringList list_;
  ScannedFiles files_{list_};
  std::map<std::string, std::size_t> index_;
};

TEST_F(FolderHandlesTest, NamesEachFileInItsFolderHeldOnce) {
  FolderHandles folders(files_, 16);
  const EntryName one = folders.NameOf(File("a/one"));
  const EntryName two = folders.NameOf(File("a/two"));
  const EntryName three = folders.NameOf(File("b/three"));
  EXPECT_GE(one.folder, 0);
  EXPECT_EQ(two.folder, one.folder);  // one descriptor for the folder
  EXPECT_GE(three.folder, 0);
  EXPECT_NE(three.folder, one.folder);
  EXPECT_EQ(one.name, "one");
  EXPECT_EQ(Read(one), "first");
  EXPECT_EQ(Read(two), "second");
  EXPECT_EQ(Read(three), "third");
}

// The rename keeps the listed folder alive under another name, and the write then makes a new
// folder at the old path. The handles are made only after the swap, so they meet a folder that is
// not the scanned one. Folder b is untouched and still held.
TEST_F(FolderHandlesTest, AFolderThatIsNoLongerTheOneListedIsNotHeld) {
  // Another folder took the path of `a` after the scan.
  std::filesystem::rename(dir_.Path("a"), dir_.Path("a-before"));
  dir_.Write("a/one", "another first");
  FolderHandles folders(files_, 16);
  const EntryName one = folders.NameOf(File("a/one"));
  // Named by its whole path, as the search names a file when it holds nothing.
  EXPECT_EQ(one.folder, AT_FDCWD);
  EXPECT_EQ(one.name, dir_.Path("a/one"));
  EXPECT_GE(folders.NameOf(File("b/three")).folder, 0);
}

// With room for one folder, the first one asked for takes the place and the second falls back to
// its whole path, which still opens the file.
TEST_F(FolderHandlesTest, HoldsNoMoreFoldersThanItMayAndClosesThemAtTheEnd) {
  // Listing the descriptors opens one itself, but every count includes it, so the differences
  // between counts are right.
  const auto open_descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const auto before = open_descriptors();
  {
    FolderHandles folders(files_, 1);
    const EntryName first = folders.NameOf(File("a/one"));
    const EntryName second = folders.NameOf(File("b/three"));
    EXPECT_GE(first.folder, 0);
    EXPECT_EQ(second.folder, AT_FDCWD);
    EXPECT_EQ(second.name, dir_.Path("b/three"));
    EXPECT_EQ(Read(second), "third");
    // The file that was read is closed again by now, so the one extra descriptor is the held
    // folder.
    EXPECT_EQ(open_descriptors(), before + 1);
  }
  EXPECT_EQ(open_descriptors(), before);
}

// A folder whose path is PATH_MAX bytes or more is held like any other: its files are opened by
// their names in it, not by walking their whole paths again, file after file.
TEST(FolderHandles, AFolderBeyondPathMaxIsHeld) {
  TempDir dir;
  const DeepChain chain(dir.Folder(), 250, 20);
  const std::string file = chain.Write(20, "f", "deep down");
  ASSERT_GE(chain.Folder(20).size(), PATH_MAX);
  HeadlessHost host;
  host.search_subfolders = true;
  TStringList list;
  ScannedFiles files(list);
  ScanFolder(dir.Folder(), files, host, 0);
  ASSERT_EQ(files.Count(), 1u);
  ASSERT_EQ(files.Path(0), file);

  FolderHandles folders(files, 16);
  const EntryName name = folders.NameOf(0);
  EXPECT_GE(name.folder, 0);
  EXPECT_EQ(name.name, "f");
  EXPECT_EQ(Read(name), "deep down");
}

// Names with every byte the records escape, escapes that are no escape, and bytes that are not
// UTF-8, in folders named so too: each file must be opened by the name it has on disk, in the
// scan's order and in the reversed one.
TEST(FolderHandles, EveryFileIsOpenedByTheNameItHasOnDisk) {
  const std::vector<std::string> names = {
      "plain.txt",
      "100%",
      "%25",
      "%3C",
      "%zz",
      "a<b>c",
      "<n>x<r>1<i>",
      "line\nend",
      "cr\r",
      "\r\n%0A",
      "\xff\xfe bad utf8",
      "x.%",
      "x.%25",
      ".%",
      "%",
  };
  TempDir dir;
  std::set<std::string> written;
  for (const std::string folder : {"", "d%3C<\n\xff/", "ordinary/"}) {
    for (const std::string& name : names) {
      const std::string relative = folder + name;
      written.insert(dir.Write(relative, "content of " + relative));
    }
  }
  for (const bool reverse : {false, true}) {
    HeadlessHost host;
    host.search_subfolders = true;
    TStringList list;
    ScannedFiles files(list);
    ScanFolder(dir.Folder(), files, host, 0);
    if (reverse) files.Reverse();
    ASSERT_EQ(files.Count(), written.size());
    ASSERT_EQ(static_cast<std::size_t>(list.Count()), written.size());

    FolderHandles folders(files, 16);
    std::set<std::string> opened;
    for (std::size_t file = 0; file < files.Count(); ++file) {
      const std::string path = files.Path(file);
      const std::string relative = path.substr(dir.Folder().size());
      // The file the list holds at this place, by its own record.
      EXPECT_EQ(path, RecordPath(list.Get(static_cast<int>(file)))) << relative << reverse;
      EXPECT_EQ(files.Name(file), std::filesystem::path(path).filename().string()) << relative;
      EXPECT_EQ(files.Size(file), ("content of " + relative).size()) << relative;
      const EntryName name = folders.NameOf(file);
      EXPECT_GE(name.folder, 0) << relative;
      EXPECT_EQ(name.name, files.Name(file)) << relative;
      EXPECT_EQ(Read(name), "content of " + relative) << relative << " reverse " << reverse;
      opened.insert(path);
    }
    EXPECT_EQ(opened, written) << reverse;
  }
}

// The working list changed behind the scanned files' back would give files the names of others.
TEST(ScannedFiles, RefuseAWorkingListChangedBehindThem) {
  TempDir dir;
  dir.Write("a", "1");
  dir.Write("b", "22");
  HeadlessHost host;
  TStringList list;
  ScannedFiles files(list);
  ScanFolder(dir.Folder(), files, host, 0);
  ASSERT_EQ(files.Name(1), "b");
  list.Delete(0);
  EXPECT_THROW(files.Name(0), std::logic_error);
  EXPECT_THROW(files.Path(0), std::logic_error);
  list.Clear();
  EXPECT_THROW(files.EscapedName(0), std::logic_error);

  TStringList filled;
  filled.Add(MakeFileRecord(dir.Path("a"), 1));
  EXPECT_THROW(ScannedFiles{filled}, std::logic_error);
}

TEST(FolderHandles, LetEventsRunWhileManyFoldersAreLetGo) {
  TempDir dir;
  constexpr int kFolders = 600;
  for (int folder = 0; folder < kFolders; ++folder)
    dir.Write(std::string("f").append(std::to_string(folder)).append("/x"), "x");
  HeadlessHost host;
  host.search_subfolders = true;
  TStringList list;
  ScannedFiles files(list);
  ScanFolder(dir.Folder(), files, host, 0);
  ASSERT_EQ(files.Count(), static_cast<std::size_t>(kFolders));

  FolderHandles folders(files, kFolders);
  std::vector<int> held;
  for (std::size_t file = 0; file < files.Count(); ++file)
    held.push_back(folders.NameOf(file).folder);
  int breaths = 0;
  folders.Close([&] { ++breaths; });
  EXPECT_GE(breaths, 2);
  for (const int handle : held) {
    ASSERT_GE(handle, 0);
    EXPECT_EQ(::fcntl(handle, F_GETFD), -1) << "still open: " << handle;
  }
}

}  // namespace
}  // namespace klonyx
