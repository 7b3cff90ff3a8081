// SPDX-License-Identifier: MIT
// What the file system can do between the search, the checks and the erase, and what the search
// must never take for a copy: swapped folder links, hard links, one file under two mounts, names
// that turn into pipes, files edited while they are read, and too few file descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "fault_search.h"
#include "mounts.h"
#include "platform/paths.h"

using namespace klonyx;

namespace {

namespace fs = std::filesystem;
using Kind = EraseOutcome::Kind;

// A group of two equal files in folder "d" of the tree, and a unique file of the same content
// outside the tree that a redirected erase would hit.
struct FolderWithPair {
  FaultSearch search;
  TempDir outside;
  std::string source;
  std::string duplicate;
  std::string bystander;

  FolderWithPair() {
    const std::string a = search.tree.Write("d/a", "same");
    const std::string b = search.tree.Write("d/b", "same");
    bystander = outside.Write("d/a", "same");
    outside.Write("d/b", "same");
    search.Run();
    EXPECT_EQ(search.GroupCount(), 1);
    source = search.SourcePath(0);
    duplicate = search.DuplicatePaths(0).at(0);
    EXPECT_EQ(std::set<std::string>({source, duplicate}), std::set<std::string>({a, b}));
  }

  // Moves the tree's folder aside and puts a link to the outside folder in its place.
  void SwapFolderForLink() const {
    fs::rename(search.tree.Path("d"), search.tree.Path("moved"));
    fs::create_directory_symlink(outside.Path("d"), search.tree.Path("d"));
  }
  std::string Moved(const std::string& path) const {
    return search.tree.Path("moved/") + fs::path(path).filename().string();
  }
};

TEST(EraseSafety, FolderSwappedForALinkBeforeTheCheckErasesNothing) {
  FolderWithPair pair;
  pair.SwapFolderForLink();
  EXPECT_EQ(pair.search.compared.Erase(pair.duplicate, pair.source).kind, Kind::kChanged);
  EXPECT_EQ(ReadFileBytes(pair.bystander), "same");
  EXPECT_EQ(ReadFileBytes(pair.Moved(pair.duplicate)), "same");
}

TEST(EraseSafety, FolderSwappedBetweenCheckAndEraseErasesOnlyTheCheckedFile) {
  FolderWithPair pair;
  pair.search.compared.between_steps = [&](EraseStep step) {
    if (step == EraseStep::kCompared) pair.SwapFolderForLink();
  };
  EXPECT_EQ(pair.search.compared.Erase(pair.duplicate, pair.source).kind, Kind::kErased);
  // The erase went to the folder that was checked, wherever its path leads now.
  EXPECT_EQ(ReadFileBytes(pair.bystander), "same");
  EXPECT_TRUE(Exists(pair.outside.Path("d/b")));
  EXPECT_FALSE(Exists(pair.Moved(pair.duplicate)));
  EXPECT_EQ(ReadFileBytes(pair.Moved(pair.source)), "same");
}

// The source's folder swapped for a link to a folder with a file of its name and other bytes, at
// each moment before the compare: the compare reads the source through the folder that was
// checked, wherever its path leads now, and the file planted at the path is never compared.
TEST(EraseSafety, SourceFolderSwappedBeforeTheCompareIsReadThroughTheCheckedFolder) {
  for (const EraseStep step : {EraseStep::kNameChecked, EraseStep::kMovedAside}) {
    const int at = static_cast<int>(step);
    FaultSearch search;
    TempDir outside;
    search.tree.Write("s/a", "same");
    const std::string duplicate = search.tree.Write("t/b", "same");
    const std::string planted = outside.Write("s/a", "diff");
    search.Run();
    ASSERT_EQ(search.GroupCount(), 1) << at;
    const std::string source = search.SourcePath(0);
    ASSERT_EQ(source, search.tree.Path("s/a")) << at;
    search.compared.between_steps = [&](EraseStep now) {
      if (now != step) return;
      fs::rename(search.tree.Path("s"), search.tree.Path("moved"));
      fs::create_directory_symlink(outside.Path("s"), search.tree.Path("s"));
    };

    EXPECT_EQ(search.compared.Erase(duplicate, source).kind, Kind::kErased) << at;
    EXPECT_FALSE(Exists(duplicate)) << at;
    EXPECT_EQ(ReadFileBytes(search.tree.Path("moved/a")), "same") << at;
    EXPECT_EQ(ReadFileBytes(planted), "diff") << at;
  }
}

// Remembers `paths` as one compared group, as they are now.
void RememberGroup(ComparedFiles& compared, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    klonyx::FileIdentity identity;
    klonyx::FileIdentity folder;
    ASSERT_TRUE(klonyx::StatPath(path, identity));
    ASSERT_TRUE(klonyx::StatPath(klonyx::ExtractFilePath(path), folder));
    compared.Remember(path, identity, folder.Key(), 0);
  }
}

// Erasing one name of a hard-linked duplicate moves the change time of the other name; the
// other is still a copy and goes too, after its content is compared again.
TEST(EraseSafety, HardLinkedDuplicatesAreAllErased) {
  TempDir tree;
  const std::string original = tree.Write("a", "same");
  const std::string first = tree.Write("b", "same");
  const std::string second = tree.Path("c");
  ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
  ComparedFiles compared;
  RememberGroup(compared, {original, first, second});

  EXPECT_EQ(compared.Erase(first, original).kind, Kind::kErased);
  EXPECT_EQ(compared.Erase(second, original).kind, Kind::kErased);
  EXPECT_FALSE(Exists(first));
  EXPECT_FALSE(Exists(second));
  EXPECT_EQ(ReadFileBytes(original), "same");
}

// A second name of the source itself is never erased as its copy, even when a group holds both:
// its bytes equal the source's because they are the source's. As any user, without mounts.
TEST(EraseSafety, SecondNameOfTheSourceIsNeverErasedAsItsCopy) {
  TempDir tree;
  const std::string original = tree.Write("a", "the only copy");
  const std::string second_name = tree.Path("b");
  ASSERT_EQ(::link(original.c_str(), second_name.c_str()), 0);
  ComparedFiles compared;
  RememberGroup(compared, {original, second_name});

  EXPECT_EQ(compared.Erase(second_name, original).kind, Kind::kNotCompared);
  EXPECT_FALSE(compared.SafeToErase(second_name, original));
  EXPECT_EQ(ReadFileBytes(second_name), "the only copy");
  EXPECT_EQ(ReadFileBytes(original), "the only copy");
}

// A symbolic link to the source is never erased as its copy either, and is said to be one: the
// file it leads to, the source, was compared and stays.
TEST(EraseSafety, LinkToTheSourceIsKeptAsALink) {
  TempDir tree;
  const std::string original = tree.Write("a", "the only copy");
  const std::string link = tree.Path("b");
  ASSERT_EQ(::symlink("a", link.c_str()), 0);
  ComparedFiles compared;
  RememberGroup(compared, {original, link});

  EXPECT_EQ(compared.Erase(link, original).kind, Kind::kLinkToSource);
  EXPECT_FALSE(compared.SafeToErase(link, original));
  EXPECT_EQ(std::filesystem::read_symlink(link), "a");
  EXPECT_EQ(ReadFileBytes(original), "the only copy");
}

TEST(EraseSafety, ChangeTimeMovedAndContentChangedIsKept) {
  FaultSearch search;
  search.tree.Write("a", "same");
  search.tree.Write("b", "same");
  search.Run();
  ASSERT_EQ(search.GroupCount(), 1);
  const std::string duplicate = search.DuplicatePaths(0).at(0);
  const std::string source = search.SourcePath(0);
  // Same size and modification time as compared, but other bytes: only the change time tells.
  struct stat before {};
  ASSERT_EQ(::stat(duplicate.c_str(), &before), 0);
  search.tree.Write(fs::path(duplicate).filename().string(), "diff");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, duplicate.c_str(), times, 0), 0);

  EXPECT_EQ(search.compared.Erase(duplicate, source).kind, Kind::kDiffers);
  EXPECT_EQ(ReadFileBytes(duplicate), "diff");
}

class OneFileUnderTwoMounts : public testing::TestWithParam<std::string> {};

TEST_P(OneFileUnderTwoMounts, IsNeverItsOwnCopy) {
  const std::string kind = GetParam();
  FaultSearch search;
  TempDir layers;
  const std::string only = search.tree.Write("real/only", "the only copy");
  const std::string view = search.tree.Mkdir("view");
  std::string source = search.tree.Path("real");
  const char* type = nullptr;
  unsigned long flags = MS_BIND;
  std::string options;
  if (kind == "overlay") {
    type = "overlay";
    flags = 0;
    options = "lowerdir=" + search.tree.Path("real") + ",upperdir=" + layers.Mkdir("upper") +
              ",workdir=" + layers.Mkdir("work");
    source = "overlay";
  }
  const Mount mount(source, view, type, flags, options);
  if (!mount.mounted()) GTEST_SKIP() << mount.refusal();
  ASSERT_EQ(ReadFileBytes(view + "only"), "the only copy");
  search.Run();
  EXPECT_EQ(search.GroupCount(), 0);
  EXPECT_EQ(ReadFileBytes(only), "the only copy");
}

INSTANTIATE_TEST_SUITE_P(EraseSafety, OneFileUnderTwoMounts, testing::Values("overlay", "bind"));

// An undeletable duplicate (read-only mount) is reported as kept, not erased.
TEST(EraseSafety, DuplicateTheSystemWillNotRemoveIsKept) {
  FaultSearch search;
  search.tree.Write("locked/a", "same");
  search.tree.Write("locked/b", "same");
  const std::string locked = search.tree.Path("locked");
  std::unique_ptr<Mount> read_only;
  if (::geteuid() == 0) {
    read_only = std::make_unique<Mount>(locked, locked, nullptr, MS_BIND);
    if (!read_only->mounted() ||
        ::mount(nullptr, locked.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      GTEST_SKIP() << "read-only bind mount refused here";
  } else {
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  }
  search.Run();
  ASSERT_EQ(search.GroupCount(), 1);
  const std::string duplicate = search.DuplicatePaths(0).at(0);
  const EraseOutcome outcome = search.compared.Erase(duplicate, search.SourcePath(0));
  EXPECT_EQ(outcome.kind, Kind::kRefused);
  EXPECT_EQ(outcome.reason, SystemReason::FromErrno(::geteuid() == 0 ? EROFS : EACCES));
  EXPECT_TRUE(outcome.kept_as.empty());
  EXPECT_TRUE(Exists(duplicate));
  if (::geteuid() != 0) ::chmod(locked.c_str(), 0755);
}

// A name that turns into a pipe after the scan is never opened for reading: a writer waiting for
// a reader never sees one arrive.
TEST(ReadingSafety, NameTurnedIntoAPipeIsNeverOpened) {
  FaultSearch search;
  search.tree.Write("a", "same");
  const std::string pipe = search.tree.Write("b", "same");
  std::atomic<bool> reader_came{false};
  std::thread writer;
  search.host.on_progress_max = [&] {
    fs::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    writer = std::thread([&] {
      const int fd = ::open(pipe.c_str(), O_WRONLY);  // waits for a reader
      reader_came = true;
      if (fd >= 0) ::close(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer is waiting
  };
  search.Run();
  for (int wait = 0; wait < 20 && !reader_came; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool came_during_search = reader_came;
  const int release = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  ::close(release);
  EXPECT_FALSE(came_during_search);
  EXPECT_EQ(search.GroupCount(), 0);
}

// A file whose modification time moves while the search reads it matches nothing, though its
// bytes still equal the other file's: whether the time moves by seconds or only by nanoseconds
// within one second (a same-size rewrite within the second).
TEST(ReadingSafety, FileChangedWhileReadMatchesNothing) {
  for (const bool within_a_second : {false, true}) {
    FaultSearch search;
    const std::string content(64 * 1024, 'x');
    search.tree.Write("a", content);
    search.tree.Write("b", content);
    const std::string edited = search.tree.Write("c", content);
    long tick = 0;
    search.host.on_progress_max = [&] {
      search.host.on_hold_point = [&] {
        ++tick;
        const timespec when =
            within_a_second ? timespec{1'000'000, tick} : timespec{1'000'000 + tick, 0};
        const timespec times[2] = {when, when};
        ::utimensat(AT_FDCWD, edited.c_str(), times, 0);
      };
    };
    search.Run();
    ASSERT_EQ(search.GroupCount(), 1) << within_a_second;
    EXPECT_FALSE(search.GroupPaths(0).contains(edited)) << within_a_second;
    EXPECT_EQ(search.GroupPaths(0).size(), 2u) << within_a_second;
  }
}

// With fewer descriptors than files in a bucket, every copy is still found.
TEST(ReadingSafety, LowOpenFileLimitLeavesNoCopyOut) {
  FaultSearch search;
  constexpr int kCopies = 100;
  for (int copy = 0; copy < kCopies; ++copy) search.tree.Write(std::to_string(copy), "same");
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit low{64, 64};
    ::setrlimit(RLIMIT_NOFILE, &low);
    search.Run();
    int found = search.GroupCount() == 1 ? static_cast<int>(search.DuplicatePaths(0).size()) : -1;
    ::write(report[1], &found, sizeof found);
    ::_exit(0);
  }
  ::close(report[1]);
  int found = -2;
  ASSERT_EQ(::read(report[0], &found, sizeof found), static_cast<ssize_t>(sizeof found));
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(found, kCopies - 1);
}

}  // namespace
