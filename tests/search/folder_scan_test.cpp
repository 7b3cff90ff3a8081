// SPDX-License-Identifier: MIT
#include "search/folder_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/executor.h"
#include "search/name_order.h"
#include "search/records.h"
#include "search_run.h"

using namespace klonyx;

namespace {

// True when an entry named `a` comes before one named `b` in a folder's listing, by the scan's
// own keys and order.
bool NameBefore(std::string_view a, std::string_view b) {
  std::string key_a;
  std::string key_b;
  AppendNameKey(a, key_a);
  AppendNameKey(b, key_b);
  return KeyedNameBefore(key_a, a, key_b, b);
}

// Scans into `list`, which the host's events may look at as the scan goes.
std::vector<std::string> Scan(const std::string& folder, HeadlessHost& host,
                              klonyx::TStringList& list) {
  ScannedFiles files(list);
  ScanFolder(folder, files, host);
  return {list.Items().begin(), list.Items().end()};
}

std::vector<std::string> Scan(const std::string& folder, HeadlessHost& host) {
  klonyx::TStringList list;
  return Scan(folder, host, list);
}

// Records hold escaped paths, so they are turned back before being compared with paths on disk.
std::vector<std::string> ScanPaths(const std::string& folder, HeadlessHost& host,
                                   klonyx::TStringList& list) {
  std::vector<std::string> paths;
  for (const auto& record : Scan(folder, host, list)) paths.push_back(RecordPath(record));
  return paths;
}

std::vector<std::string> ScanPaths(const std::string& folder, HeadlessHost& host) {
  klonyx::TStringList list;
  return ScanPaths(folder, host, list);
}

// The depth-first order of a tree, worked out from its names independently of the scan.
void ExpectedOrder(const std::string& folder, bool subfolders, std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end(), NameBefore);
  for (const auto& name : names) {
    const std::string path = folder + name;
    if (std::filesystem::is_directory(path)) {
      if (subfolders) ExpectedOrder(path + "/", subfolders, paths);
    } else {
      paths.push_back(path);
    }
  }
}

class FolderScan : public ::testing::Test {
 protected:
  // Six files in all, two of them at the top, with files on both sides of a nested folder and one
  // folder left empty to show that it adds nothing.
  void WriteTree() {
    dir_.Write("y.txt", "yy");
    dir_.Write("B/x.txt", "x");
    dir_.Write("B/C/deep", "");
    dir_.Write("B/w", "wwww");
    dir_.Write("A/z", "z");
    dir_.Mkdir("empty");
    dir_.Write("k", "kkk");
  }

  TempDir dir_;
  HeadlessHost host_;
};

TEST_F(FolderScan, SubfoldersComeDepthFirstWhereTheirEntryStands) {
  WriteTree();
  host_.search_subfolders = true;
  EXPECT_EQ(ScanPaths(dir_.Folder(), host_),
            (std::vector<std::string>{dir_.Path("A/z"), dir_.Path("B/C/deep"), dir_.Path("B/w"),
                                      dir_.Path("B/x.txt"), dir_.Path("k"), dir_.Path("y.txt")}));
}

TEST_F(FolderScan, WithoutSubfoldersOnlyTheFolderItselfIsListed) {
  WriteTree();
  EXPECT_EQ(ScanPaths(dir_.Folder(), host_),
            (std::vector<std::string>{dir_.Path("k"), dir_.Path("y.txt")}));
}

// Entries in the order they are listed: by name upper-cased, character by character, names that
// are alike so ordered by their bytes; a subfolder's tree where its name comes.
struct NamedEntry {
  const char* name;
  bool is_folder;
};
// clang-format off
constexpr NamedEntry kNameOrder[] = {
    {".bashrc", false},
    {"0.txt", false},
    {"10.txt", false},    // digits one by one, not as numbers
    {"2.txt", false},
    {"A.txt", false},     // alike without case: by bytes, "A" before "a"
    {"a.txt", false},
    {"ab", false},        // upper-cased: "B" before "_", though "_" is before "b"
    {"a_b", false},
    {"a\xB3", false},     // a byte that is no UTF-8 is U+DCB3: after "_"
    {"Foto", false},      // a file and a folder alike without case
    {"foto", true},
    {"zebra", false},
    {"[x]", false},       // after "Z", as upper case puts it, though before "a"
    {"_tmp", false},
    {"~backup", false},
    {"ósemka", false},    // Ó U+00D3
    {"ąa", false},        // Ą U+0104
    {"Ąb", false},
    {"ćma", false},
    {"ęś", false},
    {"łza", false},       // Z before Ó
    {"Łódź", false},
    {"ńa", false},
    {"śruba", false},
    {"źdźbło", false},
    {"Żaba", true},       // a folder, before the file "żaba"
    {"żaba", false},
    {"\xB3\xF3", false},  // "łó" in CP1250: two bytes that are no UTF-8
    {"\xC0\xAF", false},  // "/" in an overlong form: two lone bytes, no slash
    {"\xC5x", false},     // a sequence cut short
    {"\xED\xB2\xB3", false},  // an encoded surrogate: three lone bytes, not U+DCB3 itself
    {"\xFF", false},
    {"ｚ", false},        // U+FF5A, Ｚ U+FF3A: after every lone byte, by code point
    {"😀", false},        // U+1F600: after U+FFFF, where UTF-16 would put it before
};
// clang-format on

TEST_F(FolderScan, EntriesComeInNameOrderWhateverOrderTheyWereMadeIn) {
  const std::size_t count = std::size(kNameOrder);
  for (std::size_t made = 0; made < count; ++made) {
    // Made in an order of its own: every seventh, starting from the end.
    const NamedEntry& entry = kNameOrder[(count - 1 - made * 7 % count)];
    dir_.Write(entry.is_folder ? std::string(entry.name) + "/in" : entry.name, "x");
  }
  std::vector<std::string> expected;
  for (const NamedEntry& entry : kNameOrder)
    expected.push_back(dir_.Path(entry.is_folder ? std::string(entry.name) + "/in" : entry.name));
  host_.search_subfolders = true;
  EXPECT_EQ(ScanPaths(dir_.Folder(), host_), expected);
  for (std::size_t at = 0; at + 1 < count; ++at) {
    EXPECT_TRUE(NameBefore(kNameOrder[at].name, kNameOrder[at + 1].name)) << at;
    EXPECT_FALSE(NameBefore(kNameOrder[at + 1].name, kNameOrder[at].name)) << at;
  }
}

TEST_F(FolderScan, OnlySubfoldersWithTheOptionOffGiveNothing) {
  dir_.Write("sub/file", "x");
  EXPECT_TRUE(Scan(dir_.Folder(), host_).empty());
}

TEST_F(FolderScan, OptionIsReadAsEachSubfolderIsReached) {
  dir_.Write("sub1/x", "3");
  dir_.Write("sub1/y", "4");
  dir_.Write("t", "2");
  dir_.Write("u/z", "5");
  host_.search_subfolders = true;
  // Switched off once the first record is in: the folder being read is read to its end, later
  // subfolders are passed over. (Events may also run earlier, while a slow folder is listed.)
  klonyx::TStringList list;
  host_.on_hold_point = [&] {
    if (!list.Empty()) host_.search_subfolders = false;
  };
  EXPECT_EQ(ScanPaths(dir_.Folder(), host_, list),
            (std::vector<std::string>{dir_.Path("sub1/x"), dir_.Path("sub1/y"), dir_.Path("t")}));
}

TEST_F(FolderScan, RecordsHoldEscapedPathAndDecimalSize) {
  dir_.Write("plain.txt", "12345");
  dir_.Write(".hidden", "");
  dir_.Write("odd%<>\r\n\xff", "abc");
  klonyx::TStringList list;
  std::vector<int> records_at_events;
  host_.on_hold_point = [&] {
    if (!list.Empty()) records_at_events.push_back(list.Count());
  };
  const auto records = Scan(dir_.Folder(), host_, list);
  EXPECT_EQ(records, (std::vector<std::string>{MakeFileRecord(dir_.Path(".hidden"), 0),
                                               MakeFileRecord(dir_.Path("odd%<>\r\n\xff"), 3),
                                               MakeFileRecord(dir_.Path("plain.txt"), 5)}));
  // Events run once after each record; before the first, a slow listing may let them run too.
  EXPECT_EQ(records_at_events, (std::vector<int>{1, 2, 3}));
}

TEST_F(FolderScan, ReadOnlyFilesAreListed) {
  const std::string path = dir_.Write("ro", "r");
  ::chmod(path.c_str(), 0444);
  EXPECT_EQ(ScanPaths(dir_.Folder(), host_), std::vector<std::string>{path});
}

// Growing an empty file by truncation takes up no disk space for its content. The size lies above
// 2^32, so 32 bits would cut it to 1073741824. The long literal matters too, as 5 shifted by 30
// does not fit an int.
TEST_F(FolderScan, FileOfFiveGibibytesKeepsItsFullSize) {
  const std::string path = dir_.Write("sparse", "");
  ASSERT_EQ(::truncate(path.c_str(), 5LL << 30), 0);
  const auto records = Scan(dir_.Folder(), host_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(GetTagValue(records[0], "<r>"), "5368709120");
}

// The links are judged by what they lead to: one leads nowhere and the other to a device, so
// neither counts as a file.
TEST_F(FolderScan, SpecialFilesAndBrokenLinksAreLeftOut) {
  const std::string file = dir_.Write("file", "f");
  ASSERT_EQ(::mkfifo(dir_.Path("fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir_.Path("nowhere"), dir_.Path("broken"));
  std::filesystem::create_symlink("/dev/null", dir_.Path("device"));
  EXPECT_EQ(ScanPaths(dir_.Folder(), host_), std::vector<std::string>{file});
}

// Every record must say 4, the length of "four"; the link's own size would be the length of the
// path it stores.
TEST_F(FolderScan, LinkToFileIsListedUnderItsOwnNameWithTheTargetsSize) {
  dir_.Write("target", "four");
  std::filesystem::create_symlink(dir_.Path("target"), dir_.Path("link"));
  for (const auto& record : Scan(dir_.Folder(), host_)) EXPECT_EQ(GetTagValue(record, "<r>"), "4");
  EXPECT_EQ(ScanPaths(dir_.Folder(), host_).size(), 2u);
}

// The two links close two loops, one back to a and one back to the scanned folder itself. So the
// starting folder has to count as visited too, or the file would turn up again through a/top.
TEST_F(FolderScan, LinkToAnEnclosingFolderIsNotEnteredAgain) {
  dir_.Write("a/b/file", "x");
  std::filesystem::create_directory_symlink(dir_.Path("a"), dir_.Path("a/b/up"));
  std::filesystem::create_directory_symlink(dir_.Folder(), dir_.Path("a/top"));
  host_.search_subfolders = true;
  EXPECT_EQ(ScanPaths(dir_.Folder(), host_), std::vector<std::string>{dir_.Path("a/b/file")});
}

TEST_F(FolderScan, FolderReachedTwiceIsListedOnceThroughTheFirstRouteByName) {
  dir_.Write("real/file", "x");
  std::filesystem::create_directory_symlink(dir_.Path("real"), dir_.Path("alias"));
  std::filesystem::create_directory_symlink(dir_.Path("real"), dir_.Path("then"));
  host_.search_subfolders = true;
  EXPECT_EQ(ScanPaths(dir_.Folder(), host_), std::vector<std::string>{dir_.Path("alias/file")});
}

// Each level links twice to the next: by routes the tree would hold 2^40 folders.
TEST_F(FolderScan, ChainOfDoubleLinksIsListedOncePerFolder) {
  // A route to the last folder passes 40 symbolic links, which is as many as Linux follows in one
  // path lookup, so take care before raising this.
  constexpr int kLevels = 40;
  for (int level = 0; level < kLevels; ++level) {
    const std::string here = "level" + std::to_string(level);
    dir_.Write(here + "/file", "x");
    for (const char* link : {"/a", "/b"}) {
      // The folder linked to does not exist yet; a link can be made before its target. The next
      // round makes it, and the last one is made after the loop.
      std::filesystem::create_directory_symlink(dir_.Path("level" + std::to_string(level + 1)),
                                                dir_.Path(here + link));
    }
  }
  dir_.Mkdir("level" + std::to_string(kLevels));
  host_.search_subfolders = true;
  // Levels 0 to 39 hold one file each and the last folder is empty, so one visit per folder gives
  // 40 records.
  EXPECT_EQ(ScanPaths(dir_.Path("level0/"), host_).size(), static_cast<std::size_t>(kLevels));
}

// A path to a plain file with a slash after it can't be listed as a folder either, and ends the
// same way as a missing one.
TEST_F(FolderScan, MissingFolderGivesNothing) {
  EXPECT_TRUE(Scan(dir_.Path("missing/"), host_).empty());
  EXPECT_TRUE(Scan(dir_.Write("not-a-folder", "x") + "/", host_).empty());
}

// A closed subfolder must not end the scan: the file beside it is still listed, whichever of the
// two comes first. Root could look inside, hence the skip.
TEST_F(FolderScan, UnreadableFolderIsPassedOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  const std::string kept = dir_.Write("kept", "k");
  dir_.Write("closed/inside", "i");
  ::chmod(dir_.Path("closed").c_str(), 0);
  host_.search_subfolders = true;
  EXPECT_EQ(ScanPaths(dir_.Folder(), host_), std::vector<std::string>{kept});
}

}  // namespace

// Subfolders are listed ahead on worker threads, or each when it is reached: the same records in
// the same order, and typed entries that match them.
class FolderScanListers : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FolderScanListers, GiveTheDepthFirstOrderOfTheListings) {
  TempDir dir;
  for (int top = 0; top < 12; ++top) {
    const std::string outer = std::string("t").append(std::to_string(top)).append("/");
    dir.Write(std::string(outer).append("file"), std::string(static_cast<std::size_t>(top), 'x'));
    for (int inner = 0; inner < 12; ++inner) {
      const std::string folder =
          std::string(outer).append("i").append(std::to_string(inner)).append("/");
      for (int file = 0; file < inner % 4; ++file)
        dir.Write(std::string(folder).append(std::to_string(file)), "f");
      if (inner % 3 == 0) dir.Mkdir(std::string(folder).append("empty"));
    }
  }
  HeadlessHost host;
  host.search_subfolders = true;
  klonyx::TStringList list;
  ScannedFiles files(list);
  ScanFolder(dir.Folder(), files, host, GetParam());

  std::vector<std::string> expected;
  ExpectedOrder(dir.Folder(), true, expected);
  ASSERT_EQ(expected.size(), 12u + 12u * 18u);
  std::vector<std::string> paths;
  for (const auto& record : list.Items()) paths.push_back(RecordPath(record));
  EXPECT_EQ(paths, expected);
  ASSERT_EQ(files.Count(), expected.size());
  for (std::size_t at = 0; at < files.Count(); ++at) EXPECT_EQ(files.Path(at), expected[at]);
}

// With 0 workers each folder is listed when it is reached; 1 and 3 list ahead, alone and side by
// side.
INSTANTIATE_TEST_SUITE_P(Workers, FolderScanListers, ::testing::Values(0u, 1u, 3u));

namespace {

// How often the executor's threads were woken, and how many there are, as the kernel tells: it
// grows when a task runs, since a thread sleeps while it has none.
std::size_t TaskWakeUps() {
  std::size_t wake_ups = 0;
  for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(thread.path() / "comm"), name);
    if (name != klonyx::Executor::kThreadName) continue;
    ++wake_ups;
    std::ifstream status(thread.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) wake_ups += std::stoul(line.substr(24));
    }
  }
  return wake_ups;
}

struct ListerThreadsCase {
  int folders;  // each holding one file, side by side
  bool threads_expected;
};
std::ostream& operator<<(std::ostream& out, const ListerThreadsCase& tree) {
  return out << tree.folders << " folders";
}

// A small tree is listed by the scan alone: handing its folders to tasks costs more than they
// save. A tree of many folders is listed ahead by tasks, and both give every file.
class FolderScanListerThreads : public ::testing::TestWithParam<ListerThreadsCase> {};

TEST_P(FolderScanListerThreads, StartOnlyForATreeOfManyFolders) {
  TempDir dir;
  for (int folder = 0; folder < GetParam().folders; ++folder)
    dir.Write(std::string("d").append(std::to_string(folder)).append("/f"), "x");
  HeadlessHost host;
  host.search_subfolders = true;
  const std::size_t before = TaskWakeUps();
  klonyx::TStringList list;
  ScannedFiles files(list);
  ScanFolder(dir.Folder(), files, host, 4);
  const std::size_t after = TaskWakeUps();
  EXPECT_EQ(files.Count(), static_cast<std::size_t>(GetParam().folders));
  EXPECT_EQ(after > before, GetParam().threads_expected) << before << " then " << after;
}

INSTANTIATE_TEST_SUITE_P(Trees, FolderScanListerThreads,
                         ::testing::Values(ListerThreadsCase{0, false}, ListerThreadsCase{5, false},
                                           ListerThreadsCase{40, true}));

}  // namespace
