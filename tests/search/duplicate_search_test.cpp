// SPDX-License-Identifier: MIT
#include "search/duplicate_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "search/records.h"
#include "search_run.h"

using namespace klonyx;

namespace {

using Groups = std::vector<std::vector<std::string>>;

// Each group as its source's name, then its duplicates' names, all relative to `folder`; checks
// on the way that ids and counts in the source records agree with the group files.
Groups GroupsOf(const SearchResult& result, const std::string& folder) {
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. It
  // is non-fatal: a record outside the folder is reported and the cut still goes ahead. The folder
  // must end in a slash, or the names left over would begin with one.
  auto relative = [&](const std::string& record) {
    const std::string path = RecordPath(record);
    EXPECT_EQ(path.rfind(folder, 0), 0u) << path;
    return path.substr(folder.size());
  };
  Groups groups;
  for (size_t id = 0; id < result.sources.size(); ++id) {
    // A record's position in the sources doubles as the number of its group file, so the id tag is
    // checked against the position before that file is read.
    const std::string& source = result.sources[id];
    EXPECT_EQ(GetTagValue(source, "<id>"), std::to_string(id));
    const auto duplicates = klonyx::SplitLines(result.group_files[id]);
    EXPECT_EQ(GetTagValue(source, "<i>"), std::to_string(duplicates.size()));
    groups.push_back({relative(source)});
    for (const auto& record : duplicates) groups.back().push_back(relative(record));
  }
  EXPECT_EQ(result.other_group_files, 0);
  return groups;
}

class DuplicateSearch : public ::testing::TestWithParam<Engine> {
 protected:
  SearchResult Search() { return Search(dir_.Folder()); }
  SearchResult Search(const std::string& folder) {
    // A test may search several times with the same host, so what the last search left is cleared
    // first. The options, such as the reverse order, stay as the test set them.
    host_.sources.clear();
    host_.progress_steps = 0;
    SearchResult result = RunSearch(folder, host_, PassFor(GetParam()));
    // Whatever the tree, the program's bar runs up to one short of the number of records. (The
    // pairwise loop also steps for a last round whose source is the last record left.)
    if (GetParam() == Engine::kFast) {
      // The lower bound is for an empty tree: with no records the bar's maximum is 0, and one
      // short of it would be -1 where no step is made. Three records give two steps.
      EXPECT_EQ(result.progress_steps, std::max(result.progress_max - 1, 0));
    }
    return result;
  }
  Groups SearchGroups() { return GroupsOf(Search(), dir_.Folder()); }

  // Writes the i-th content into the file named by the i-th name, last name first: the folder
  // lists by name, whatever the order the files were made in. `names` are in that order.
  std::vector<std::string> WriteInNameOrder(const std::vector<std::string>& names,
                                            const std::vector<std::string>& contents) {
    for (size_t at = names.size(); at-- > 0;) dir_.Write(names[at], contents[at]);
    return names;
  }

  TempDir dir_;
  HeadlessHost host_;
};

TEST_P(DuplicateSearch, EmptyFolderGivesNoGroupsAndNoProgress) {
  const SearchResult result = Search();
  EXPECT_TRUE(result.sources.empty());
  EXPECT_EQ(result.progress_max, 0);
  EXPECT_EQ(result.progress_steps, 0);
}

// A folder that can't be listed ends like an empty one, with no exception.
TEST_P(DuplicateSearch, MissingFolderGivesNoGroups) {
  const SearchResult result = Search(dir_.Path("missing/"));
  EXPECT_TRUE(result.sources.empty());
  EXPECT_EQ(result.progress_max, 0);
}

TEST_P(DuplicateSearch, ThreeCopiesFormOneGroupInNameOrder) {
  const auto order = WriteInNameOrder({"a", "b", "c"}, {"same", "same", "same"});
  const SearchResult result = Search();
  ASSERT_EQ(result.sources.size(), 1u);
  EXPECT_EQ(result.sources[0], MakeSourceRecord("0", MakeFileRecord(dir_.Path(order[0]), 4), "2"));
  EXPECT_EQ(result.group_files[0], MakeFileRecord(dir_.Path(order[1]), 4) + "\r\n" +
                                       MakeFileRecord(dir_.Path(order[2]), 4) + "\r\n");
  EXPECT_EQ(result.progress_max, 3);
}

TEST_P(DuplicateSearch, ReverseOrderMakesTheLastCopyTheSource) {
  const auto order = WriteInNameOrder({"a", "b", "c"}, {"same", "same", "same"});
  host_.reverse_order = true;
  EXPECT_EQ(SearchGroups(), (Groups{{order[2], order[1], order[0]}}));
}

TEST_P(DuplicateSearch, GroupsFollowTheirSourcesOrder) {
  const auto order = WriteInNameOrder({"1", "2", "3", "4"}, {"AAAA", "XXXX", "AAAA", "XXXX"});
  EXPECT_EQ(SearchGroups(), (Groups{{order[0], order[2]}, {order[1], order[3]}}));
}

TEST_P(DuplicateSearch, UniqueFilesBetweenCopiesStayOut) {
  const auto order = WriteInNameOrder({"1", "2", "3", "4", "5"}, {"ab", "cd", "ab", "ef", "ab"});
  EXPECT_EQ(SearchGroups(), (Groups{{order[0], order[2], order[4]}}));
}

TEST_P(DuplicateSearch, TwoEmptyFilesAreDuplicates) {
  const auto order = WriteInNameOrder({"x", "y"}, {"", ""});
  EXPECT_EQ(SearchGroups(), (Groups{{order[0], order[1]}}));
}

// A tree and its copy made file by file in the opposite order: the file system may list them
// differently, the search may not. The first copy by name is the source.
TEST_P(DuplicateSearch, TwoCopiesOfATreeMadeInDifferentOrdersGiveTheSameGroups) {
  const std::vector<std::pair<std::string, std::string>> tree = {
      {"Zdjęcia/IMG_0001.jpg", "photo1"},
      {"zdjęcia kopia/IMG_0001.jpg", "photo1"},
      {"Zdjęcia/img_0002.jpg", "photo2"},
      {"zdjęcia kopia/IMG_0002.JPG", "photo2"},
      {"Dokumenty/raport.odt", "report"},
      {"Dokumenty.bak/raport.odt", "report"},
      {"dokumenty-stare/Raport.odt", "report"},
      {"notatka.txt", "note"},
      {"Notatka.txt", "note"},
      {"łąka.png", "meadow"},
      {"Łąka/łąka.png", "meadow"},
  };
  const Groups in_name_order = {
      {"Dokumenty/raport.odt", "dokumenty-stare/Raport.odt", "Dokumenty.bak/raport.odt"},
      {"Notatka.txt", "notatka.txt"},
      {"Zdjęcia/IMG_0001.jpg", "zdjęcia kopia/IMG_0001.jpg"},
      {"Zdjęcia/img_0002.jpg", "zdjęcia kopia/IMG_0002.JPG"},
      {"Łąka/łąka.png", "łąka.png"},
  };
  const Groups reversed = {
      {"łąka.png", "Łąka/łąka.png"},
      {"zdjęcia kopia/IMG_0002.JPG", "Zdjęcia/img_0002.jpg"},
      {"zdjęcia kopia/IMG_0001.jpg", "Zdjęcia/IMG_0001.jpg"},
      {"notatka.txt", "Notatka.txt"},
      {"Dokumenty.bak/raport.odt", "dokumenty-stare/Raport.odt", "Dokumenty/raport.odt"},
  };
  TempDir forwards;
  TempDir backwards;
  for (auto file = tree.begin(); file != tree.end(); ++file)
    forwards.Write(file->first, file->second);
  for (auto file = tree.rbegin(); file != tree.rend(); ++file) {
    backwards.Write(file->first, file->second);
  }
  host_.search_subfolders = true;
  for (const bool reverse : {false, true}) {
    host_.reverse_order = reverse;
    const Groups expected = reverse ? reversed : in_name_order;
    EXPECT_EQ(GroupsOf(Search(forwards.Folder()), forwards.Folder()), expected) << reverse;
    EXPECT_EQ(GroupsOf(Search(backwards.Folder()), backwards.Folder()), expected) << reverse;
  }
}

struct ContentCase {
  const char* name;
  std::string first;
  std::string second;
  bool duplicates;
};

// The division by 13 shifts the letters by one more every 13 bytes, so the text repeats every 169
// bytes instead of every 26. As 1024 is no multiple of 169, a block taken from the wrong place
// does not look like the right one. Byte 12 is 'g' (84 % 26 = 6) and byte 13 is 'o' (92 % 26 =
// 14).
std::string Pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t at = 0; at < size; ++at) text[at] = char('a' + (at * 7 + at / 13) % 26);
  return text;
}

// The text is taken by value, so the caller's copy stays as it was. Flipping bits with a nonzero
// mask is sure to change the byte and keeps the size: 'a' (0x61) becomes '4' (0x34). The position
// must lie inside the text.
std::string Changed(std::string text, size_t at) {
  text[at] = char(text[at] ^ 0x55);
  return text;
}

// Both files of a case have the same size, so only content can part them. The changed bytes sit on
// either side of a block's edge: 1023 is the last byte of the first 1024, and 1024 is the first
// one after them.
TEST_P(DuplicateSearch, ContentDecidesAmongEqualSizes) {
  const std::vector<ContentCase> cases = {
      {"differ after the first 1024 bytes", Pattern(3000), Changed(Pattern(3000), 2000), false},
      {"differ at byte 1024", Pattern(3000), Changed(Pattern(3000), 1024), false},
      {"differ only in the last byte", Pattern(5000), Changed(Pattern(5000), 4999), false},
      {"differ only in the first byte", Pattern(5000), Changed(Pattern(5000), 0), false},
      {"exactly 1024 equal bytes", Pattern(1024), Pattern(1024), true},
      {"1024 bytes differing in the last", Pattern(1024), Changed(Pattern(1024), 1023), false},
      {"equal beyond one block of the fast pass", Pattern(300000), Pattern(300000), true},
      {"differ far beyond one block", Pattern(300000), Changed(Pattern(300000), 299999), false},
  };
  for (const auto& test : cases) {
    // A new folder for each case keeps the files of earlier cases from joining its groups.
    TempDir dir;
    dir.Write("first", test.first);
    dir.Write("second", test.second);
    // Either file may be listed first, so the number of groups is checked and not which file is
    // the source.
    const SearchResult result = Search(dir.Folder());
    EXPECT_EQ(result.sources.size(), test.duplicates ? 1u : 0u) << test.name;
  }
}

struct ExtensionCase {
  const char* first;
  const char* second;
  bool compare_extensions;
  bool duplicates;
};

TEST_P(DuplicateSearch, ExtensionOptionTellsCaseAndMissingDots) {
  const std::vector<ExtensionCase> cases = {
      {"a.txt", "b.TXT", true, false},
      {"a.txt", "b.txt", true, true},
      {"a", "b", true, true},
      {"a.txt", "b.bin", false, true},
      {"a.txt", "b.bin", true, false},
      {"a.tar.gz", "b.gz", true, true},
      {"a", "b.", true, false},
      // Extensions holding bytes the records escape, and texts that look like their escapes.
      {"a.%", "b.%25", true, false},
      {"a.%", "b.%", true, true},
      {"a.<x>", "b.<x>", true, true},
      {"a.%3c", "b.%3C", true, false},
      {"a.\n", "b.%0A", true, false},
      {"a%.txt", "b.txt", true, true},
      {"a.\xff", "b.\xff", true, true},
      {"a.\xff", "b.\xfe", true, false},
  };
  for (const auto& test : cases) {
    TempDir dir;
    dir.Write(test.first, "identical");
    dir.Write(test.second, "identical");
    host_.compare_extensions = test.compare_extensions;
    const SearchResult result = Search(dir.Folder());
    EXPECT_EQ(result.sources.size(), test.duplicates ? 1u : 0u)
        << test.first << " " << test.second << " extensions " << test.compare_extensions;
  }
}

TEST_P(DuplicateSearch, FileLockedByAnotherHolderMatchesNothing) {
  const auto order = WriteInNameOrder({"a", "b", "c"}, {"data", "data", "data"});
  // Another open file description holding the lock stands for another process.
  klonyx::UniqueFd holder(::open(dir_.Path(order[0]).c_str(), O_RDONLY));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(SearchGroups(), (Groups{{order[1], order[2]}}));
}

TEST_P(DuplicateSearch, LockedFileFormsNoGroupThroughIt) {
  WriteInNameOrder({"a", "b"}, {"data", "data"});
  klonyx::UniqueFd holder(::open(dir_.Path("b").c_str(), O_RDONLY));
  ASSERT_EQ(::flock(holder.get(), LOCK_SH | LOCK_NB), 0);
  EXPECT_TRUE(Search().sources.empty());
}

TEST_P(DuplicateSearch, HardLinkIsNeverItsOwnDuplicate) {
  dir_.Write("file", "content");
  ASSERT_EQ(::link(dir_.Path("file").c_str(), dir_.Path("link").c_str()), 0);
  EXPECT_TRUE(Search().sources.empty());

  // With a real copy beside them, the first by name is the source; both names of the other file
  // are its duplicates.
  dir_.Write("copy", "content");
  EXPECT_EQ(SearchGroups(), (Groups{{"copy", "file", "link"}}));

  // When the copy comes last, the source's other name is no duplicate of it.
  std::filesystem::rename(dir_.Path("copy"), dir_.Path("x-copy"));
  EXPECT_EQ(SearchGroups(), (Groups{{"file", "x-copy"}}));
}

TEST_P(DuplicateSearch, LinkToFileIsNeverItsOwnDuplicate) {
  dir_.Write("file", "content");
  std::filesystem::create_symlink(dir_.Path("file"), dir_.Path("link"));
  EXPECT_TRUE(Search().sources.empty());
}

TEST_P(DuplicateSearch, LinkedFolderShowsNoFileAsItsOwnDuplicate) {
  dir_.Write("real/file", "content");
  std::filesystem::create_directory_symlink(dir_.Path("real"), dir_.Path("linked"));
  host_.search_subfolders = true;
  const SearchResult result = Search();
  EXPECT_EQ(result.progress_max, 1);  // the folder is listed once, by one of its two routes
  EXPECT_TRUE(result.sources.empty());
}

TEST_P(DuplicateSearch, FileChangedSinceTheScanIsComparedAsItIsNow) {
  const auto order = WriteInNameOrder({"a", "b", "c"}, {"same", "same", "diff"});
  // Once the scan is done, b stops matching and c starts to, at the same size.
  host_.on_progress_max = [&] {
    dir_.Write(order[1], "xxxx");
    dir_.Write(order[2], "same");
  };
  EXPECT_EQ(SearchGroups(), (Groups{{order[0], order[2]}}));
}

TEST_P(DuplicateSearch, FileRemovedSinceTheScanMatchesNothing) {
  const auto order = WriteInNameOrder({"a", "b", "c"}, {"same", "same", "same"});
  host_.on_progress_max = [&] { std::filesystem::remove(dir_.Path(order[0])); };
  EXPECT_EQ(SearchGroups(), (Groups{{order[1], order[2]}}));
}

TEST_P(DuplicateSearch, FileGrownSinceTheScanDiffersFromItsFormerEquals) {
  const auto order = WriteInNameOrder({"a", "b"}, {"same", "same"});
  host_.on_progress_max = [&] { dir_.Write(order[1], "same and more"); };
  EXPECT_TRUE(Search().sources.empty());
}

TEST_P(DuplicateSearch, FileTurnedIntoAPipeSinceTheScanMatchesNothingWithoutBlocking) {
  const auto order = WriteInNameOrder({"a", "b", "c"}, {"same", "same", "same"});
  host_.on_progress_max = [&] {
    std::filesystem::remove(dir_.Path(order[1]));
    ASSERT_EQ(::mkfifo(dir_.Path(order[1]).c_str(), 0644), 0);
  };
  EXPECT_EQ(SearchGroups(), (Groups{{order[0], order[2]}}));
}

TEST_P(DuplicateSearch, UnreadableFileMatchesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const auto order = WriteInNameOrder({"a", "b", "c"}, {"same", "same", "same"});
  ::chmod(dir_.Path(order[0]).c_str(), 0);
  EXPECT_EQ(SearchGroups(), (Groups{{order[1], order[2]}}));
}

TEST_P(DuplicateSearch, NamesWithRecordAndLineBytesRoundTrip) {
  const std::vector<std::string> names = {"100%<b>", "line\nbreak\r", "\xff\xfe invalid"};
  for (const auto& name : names) dir_.Write(name, "payload");
  const SearchResult result = Search();
  ASSERT_EQ(GroupsOf(result, dir_.Folder()), (Groups{{names[0], names[1], names[2]}}));

  // The group file loads back into records that still name the files.
  TempDir program;
  const std::string file_name = program.Path("0.dgrp");
  program.Write("0.dgrp", result.group_files[0]);
  klonyx::TStringList loaded;
  loaded.LoadFromFile(file_name);
  ASSERT_EQ(loaded.Count(), 2);
  for (int at = 0; at < loaded.Count(); ++at) {
    EXPECT_TRUE(klonyx::FileExists(RecordPath(loaded.Get(at))));
  }
  EXPECT_TRUE(klonyx::FileExists(RecordPath(result.sources[0])));
}

TEST_P(DuplicateSearch, ComparedHoldsEveryGroupedFileAsItWasRead) {
  const auto order = WriteInNameOrder({"a", "b", "c"}, {"same", "same", "else"});
  const SearchResult result = Search();
  EXPECT_EQ(result.compared.Count(), 2u);
  EXPECT_TRUE(result.compared.SafeToErase(dir_.Path(order[1]), dir_.Path(order[0])));
  EXPECT_FALSE(result.compared.SafeToErase(dir_.Path(order[2]), dir_.Path(order[0])));
}

// A bucket of thousands of files keeps what was read of them in chunks, given back as its groups
// are remembered: pairs that lie in one chunk, across the border of two and at both ends of the
// bucket are each remembered as the files they were when read.
TEST(DuplicateSearchLargeBucket, EveryGroupAcrossItsChunksIsRememberedAsRead) {
  TempDir dir;
  constexpr int kFiles = 9000;
  const std::vector<std::pair<int, int>> copies = {{0, 8999}, {4095, 4096}, {4097, 8191}, {10, 20}};
  std::vector<int> content(kFiles);
  for (int at = 0; at < kFiles; ++at) content[static_cast<size_t>(at)] = at;
  for (const auto& [source, copy] : copies) content[static_cast<size_t>(copy)] = source;
  auto name = [](int at) {
    char text[16];
    std::snprintf(text, sizeof text, "f%04d", at);
    return std::string(text);
  };
  for (int at = 0; at < kFiles; ++at) {
    char text[16];
    std::snprintf(text, sizeof text, "%08d", content[static_cast<size_t>(at)]);
    dir.Write(name(at), text);
  }
  HeadlessHost host;
  const SearchResult result = RunSearch(dir.Folder(), host, PassFor(Engine::kFast));
  Groups expected;
  for (const auto& [source, copy] : copies) expected.push_back({name(source), name(copy)});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(GroupsOf(result, dir.Folder()), expected);
  EXPECT_EQ(result.compared.Count(), 2 * copies.size());
  for (const auto& [source, copy] : copies) {
    EXPECT_TRUE(result.compared.SafeToErase(dir.Path(name(copy)), dir.Path(name(source))))
        << name(copy);
  }
}

// A group of more duplicates than the group file writer holds unsaved is handed over and saved
// whole; the next group waits for it.
TEST(DuplicateSearchLargeBucket, GroupLargerThanTheUnsavedBacklogIsSavedWhole) {
  TempDir dir;
  constexpr int kCopies = 9000;
  for (int at = 0; at < kCopies; ++at) {
    char name[16];
    std::snprintf(name, sizeof name, "c%04d", at);
    dir.Write(name, "copy");
  }
  dir.Write("p", "pair");
  dir.Write("q", "pair");
  HeadlessHost host;
  const SearchResult result = RunSearch(dir.Folder(), host, PassFor(Engine::kFast));
  ASSERT_EQ(result.sources.size(), 2u);
  EXPECT_EQ(klonyx::SplitLines(result.group_files[0]).size(), size_t(kCopies - 1));
  EXPECT_EQ(klonyx::SplitLines(result.group_files[1]).size(), 1u);
}

TEST_P(DuplicateSearch, FailedGroupFileSaveThrowsAfterAppendingItsSource) {
  const auto order = WriteInNameOrder({"a", "b", "c", "d"}, {"one", "two", "one", "two"});
  klonyx::TStringList file_list;
  klonyx::TStringList group_list;
  ComparedFiles compared;
  SearchStats stats;
  const std::string program_folder = dir_.Path("missing/");
  try {
    SearchDuplicates(host_, dir_.Folder(), program_folder, file_list, group_list, compared,
                     PassFor(GetParam()), stats);
    FAIL() << "no exception";
  } catch (const klonyx::Exception& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create file \"" + program_folder + "0.dgrp\". No such file or directory");
  }
  ASSERT_EQ(host_.sources.size(), 1u);
  EXPECT_EQ(RecordPath(host_.sources[0]), dir_.Path(order[0]));
  // The lists keep what they held: the failed group's duplicate is still in the group list.
  ASSERT_EQ(group_list.Count(), 1);
  EXPECT_EQ(RecordPath(group_list.Get(0)), dir_.Path(order[2]));
  EXPECT_FALSE(file_list.Empty());
}

TEST_P(DuplicateSearch, ListsAreEmptyAfterTheSearch) {
  WriteInNameOrder({"a", "b"}, {"same", "same"});
  klonyx::TStringList file_list;
  klonyx::TStringList group_list;
  file_list.Add("stale");
  group_list.Add("stale");
  ComparedFiles compared;
  compared.Remember("/stale", klonyx::FileIdentity{}, klonyx::FileKey{}, 0);
  TempDir program;
  SearchStats stats;
  SearchDuplicates(host_, dir_.Folder(), program.Folder(), file_list, group_list, compared,
                   PassFor(GetParam()), stats);
  EXPECT_TRUE(file_list.Empty());
  EXPECT_TRUE(group_list.Empty());
  EXPECT_EQ(compared.Count(), 2u);
  EXPECT_EQ(host_.sources.size(), 1u);
}

// The engine's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Engines, DuplicateSearch,
                         ::testing::Values(Engine::kFast, Engine::kReference),
                         [](const auto& engine) { return EngineName(engine.param); });

TEST(DuplicateSearchStats, FilesThatMatchedNothingAreCountedByWhy) {
  TempDir dir;
  // Of four-byte files: a copy and its source, one held by another program, one gone and one
  // turned into a pipe once the scan saw them.
  for (const char* name : {"a", "a2", "locked", "gone", "pipe"}) dir.Write(name, "same");
  const klonyx::UniqueFd holder(::open(dir.Path("locked").c_str(), O_RDONLY));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  // Of larger ones: one whose time moves once it is open, and its copy.
  const std::string large(100000, 'l');
  dir.Write("touched", large);
  dir.Write("touched2", large);
  // Kernel files report no size: two serve their bytes past it, and the memory of this process
  // fails at its first byte.
  const std::string process = "/proc/" + std::to_string(::getpid());
  std::filesystem::create_symlink(process + "/comm", dir.Path("comm"));
  std::filesystem::create_symlink(process + "/task/" + std::to_string(::getpid()) + "/comm",
                                  dir.Path("thread_comm"));
  std::filesystem::create_symlink(process + "/mem", dir.Path("mem"));

  HeadlessHost host;
  host.on_progress_max = [&] {
    std::filesystem::remove(dir.Path("gone"));
    std::filesystem::remove(dir.Path("pipe"));
    ASSERT_EQ(::mkfifo(dir.Path("pipe").c_str(), 0644), 0);
  };
  bool touched = false;
  host.on_hold_point = [&] {
    if (touched || host.progress_max < 0) return;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code no_link;
      if (std::filesystem::read_symlink(entry.path(), no_link) != dir.Path("touched")) continue;
      const timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, dir.Path("touched").c_str(), times, 0), 0);
      touched = true;
    }
  };
  ComparisonLimits limits;
  limits.threads = 1;  // the hold points run where the files are read
  const SearchResult result = RunSearch(dir.Folder(), host, PassFor(Engine::kFast, limits));
  EXPECT_TRUE(touched);
  Groups groups = GroupsOf(result, dir.Folder());
  ASSERT_EQ(groups.size(), 1u);
  std::sort(groups[0].begin(), groups[0].end());
  EXPECT_EQ(groups[0], (std::vector<std::string>{"a", "a2"}));
  std::array<std::uint64_t, kPassedOverReasons> expected{};
  expected[size_t(PassedOver::kLocked)] = 1;
  expected[size_t(PassedOver::kUnreadable)] = 1;
  expected[size_t(PassedOver::kGone)] = 1;
  expected[size_t(PassedOver::kChanged)] = 1;
  expected[size_t(PassedOver::kSpecial)] = 1;
  expected[size_t(PassedOver::kUnknownSize)] = 2;
  EXPECT_EQ(result.stats.passed_over, expected);
}

// A bucket too large to hold open is read in turns, on one thread or shared with a second reader
// that takes turns a few hundred at a time; a file another program holds is still told as locked,
// whichever thread took its turn.
TEST(DuplicateSearchStats, FilesLockedByAnotherProgramInTurnsAreCountedAsLocked) {
  for (const std::size_t threads : {std::size_t{1}, std::size_t{2}}) {
    TempDir dir;
    const std::string same(5000, 's');
    std::vector<std::string> copies;
    std::vector<klonyx::UniqueFd> holders;
    for (int at = 0; at < 1300; ++at) {
      char name[16];
      std::snprintf(name, sizeof name, "f%04d", at);
      dir.Write(name, same);
      if (at % 250 != 125) {
        copies.push_back(name);
        continue;
      }
      holders.emplace_back(::open(dir.Path(name).c_str(), O_RDONLY));
      ASSERT_EQ(::flock(holders.back().get(), LOCK_EX | LOCK_NB), 0);
    }
    dir.Write("other", std::string(4999, 's') + "t");
    HeadlessHost host;
    ComparisonLimits limits;
    limits.max_open_files = 2;
    limits.threads = threads;
    const SearchResult result = RunSearch(dir.Folder(), host, PassFor(Engine::kFast, limits));
    Groups groups = GroupsOf(result, dir.Folder());
    ASSERT_EQ(groups.size(), 1u) << threads;
    std::sort(groups[0].begin(), groups[0].end());
    EXPECT_EQ(groups[0], copies) << threads;
    std::array<std::uint64_t, kPassedOverReasons> expected{};
    expected[size_t(PassedOver::kLocked)] = holders.size();
    EXPECT_EQ(result.stats.passed_over, expected) << threads;
  }
}

// This calls the overload that takes neither a pass nor statistics. Two records give one progress
// step, and the group file holds one line for the one duplicate.
TEST(DuplicateSearchProgram, DefaultEntrySearchesAndSavesGroups) {
  TempDir dir;
  dir.Write("a", "same");
  dir.Write("b", "same");
  TempDir program;
  HeadlessHost host;
  klonyx::TStringList file_list;
  klonyx::TStringList group_list;
  ComparedFiles compared;
  SearchDuplicates(host, dir.Folder(), program.Folder(), file_list, group_list, compared);
  ASSERT_EQ(host.sources.size(), 1u);
  EXPECT_EQ(host.progress_steps, 1);
  EXPECT_EQ(klonyx::SplitLines(ReadFileBytes(program.Path("0.dgrp"))).size(), 1u);
}

}  // namespace
