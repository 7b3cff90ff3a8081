// SPDX-License-Identifier: MIT
// What an erase checks at the moment it erases: the bytes of the duplicate and its source, whatever
// their times say, and the name it moves aside, whatever was exchanged into it meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fault_search.h"
#include "platform/paths.h"

using namespace klonyx;

namespace {

namespace fs = std::filesystem;
using Kind = EraseOutcome::Kind;

// The largest block an erase compares at once; a file of several blocks has boundaries to test.
constexpr std::size_t kBlock = 1 << 20;

// Two equal files found as one group: its source and its duplicate.
struct SearchedPair {
  FaultSearch search;
  std::string source;
  std::string duplicate;

  explicit SearchedPair(const std::string& content) {
    search.tree.Write("d/a", content);
    search.tree.Write("d/b", content);
    search.Run();
    EXPECT_EQ(search.GroupCount(), 1);
    source = search.SourcePath(0);
    duplicate = search.DuplicatePaths(0).at(0);
  }
  EraseOutcome Erase() const { return search.compared.Erase(duplicate, source); }
};

// The content of the pair: every byte differs from its neighbours, so a compare that skips or
// shifts a byte is seen.
std::string Content(std::size_t size) {
  std::string content(size, '\0');
  for (std::size_t at = 0; at < size; ++at) content[at] = static_cast<char>('a' + at % 23);
  return content;
}

// Writes `value` at byte `at` of `path` in place and puts its access and modification times back,
// to the nanosecond: only the change time tells.
void EditByteKeepingTimes(const std::string& path, std::size_t at, char value = '#') {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, &value, 1, static_cast<off_t>(at)), 1);
  ::close(fd);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(EraseCompare, OneByteEditedWithItsTimesPutBackKeepsTheDuplicate) {
  constexpr std::size_t kSize = 3 * kBlock + 17;
  const struct {
    const char* where;
    std::size_t at;
  } kBytes[] = {{"first byte", 0},
                {"last byte of a block", kBlock - 1},
                {"first byte of the next block", kBlock},
                {"last byte of the file", kSize - 1}};
  const std::string content = Content(kSize);
  for (const auto& byte : kBytes) {
    for (const bool edit_source : {false, true}) {
      const std::string what = std::string(byte.where) + (edit_source ? " of the source" : "");
      SearchedPair pair(content);
      const std::string& edited = edit_source ? pair.source : pair.duplicate;
      EditByteKeepingTimes(edited, byte.at);

      EXPECT_EQ(pair.Erase().kind, Kind::kDiffers) << what;
      EXPECT_TRUE(Exists(pair.duplicate)) << what;
      const std::string now = ReadFileBytes(edited);
      EXPECT_TRUE(now.size() == kSize && now[byte.at] == '#') << what;
      // Put back as it was, the same pair is erased: the refusal came from that byte alone.
      EditByteKeepingTimes(edited, byte.at, content[byte.at]);
      EXPECT_EQ(pair.Erase().kind, Kind::kErased) << what;
      EXPECT_FALSE(Exists(pair.duplicate)) << what;
    }
  }
}

// A write through a shared mapping to a page already written moves no time (tmpfs never, a disk
// file system not before writeback): only the bytes tell.
TEST(EraseCompare, WriteThroughASharedMappingKeepsTheDuplicate) {
  FaultSearch search;
  const std::string content = Content(2 * kBlock);
  const std::string mapped_file = search.tree.Write("a", content);
  search.tree.Write("b", content);
  const int fd = ::open(mapped_file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  void* const mapping = ::mmap(nullptr, 2 * kBlock, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  char* const bytes = static_cast<char*>(mapping);
  // The page is written (with what it holds) before the search: the times move now, not later.
  bytes[kBlock + 5] = content[kBlock + 5];
  search.Run();
  ASSERT_EQ(search.GroupCount(), 1);
  const std::string source = search.SourcePath(0);
  const std::string duplicate = search.DuplicatePaths(0).at(0);
  struct stat before {};
  ASSERT_EQ(::stat(mapped_file.c_str(), &before), 0);
  bytes[kBlock + 5] = '#';
  struct stat after {};
  ASSERT_EQ(::stat(mapped_file.c_str(), &after), 0);
  const bool times_moved = before.st_mtim.tv_nsec != after.st_mtim.tv_nsec ||
                           before.st_mtim.tv_sec != after.st_mtim.tv_sec;

  const EraseOutcome outcome = search.compared.Erase(duplicate, source);

  EXPECT_TRUE(outcome.Kept());
  EXPECT_TRUE(Exists(duplicate));
  EXPECT_EQ(ReadFileBytes(mapped_file).substr(kBlock + 5, 1), "#");
  // Written back meanwhile, the times tell; else only the bytes can.
  if (!times_moved) {
    EXPECT_EQ(outcome.kind, Kind::kDiffers);
  }
  ::munmap(mapping, 2 * kBlock);
  ::close(fd);
}

// A rewrite of the same size within the same second differs from the compared file only in the
// nanoseconds of its modification time: it is a change, caught before any byte is compared.
TEST(EraseCompare, SameSizeRewriteWithinTheSameSecondIsAChange) {
  for (const bool rewrite_source : {false, true}) {
    FaultSearch search;
    const timespec compared_at{1'700'000'000, 100};
    for (const char* name : {"a", "b"}) {
      const std::string path = search.tree.Write(name, "same");
      const timespec times[2] = {compared_at, compared_at};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    search.Run();
    ASSERT_EQ(search.GroupCount(), 1);
    const std::string source = search.SourcePath(0);
    const std::string duplicate = search.DuplicatePaths(0).at(0);
    const std::string rewritten = rewrite_source ? source : duplicate;
    // The same bytes: only the time can tell, so a check that reads whole seconds lets it pass.
    search.tree.Write(fs::path(rewritten).filename().string(), "same");
    const timespec rewritten_at{compared_at.tv_sec, 200};
    const timespec times[2] = {rewritten_at, rewritten_at};
    ASSERT_EQ(::utimensat(AT_FDCWD, rewritten.c_str(), times, 0), 0);

    std::vector<EraseStep> reached;
    search.compared.between_steps = [&](EraseStep step) { reached.push_back(step); };
    EXPECT_EQ(search.compared.Erase(duplicate, source).kind,
              rewrite_source ? Kind::kSourceChanged : Kind::kChanged)
        << rewrite_source;
    EXPECT_TRUE(Exists(duplicate));
    // Both are checked before anything is done: a changed source leaves the duplicate untouched.
    EXPECT_TRUE(reached.empty()) << rewrite_source;
  }
}

TEST(EraseCompare, ProgressHearsEveryByteOfTheDuplicate) {
  constexpr std::size_t kSize = 2 * kBlock + 3;
  SearchedPair pair(Content(kSize));
  std::uint64_t heard = 0;
  int calls = 0;
  const EraseOutcome outcome =
      pair.search.compared.Erase(pair.duplicate, pair.source, [&](std::uint64_t bytes) {
        heard += bytes;
        ++calls;
      });
  EXPECT_EQ(outcome.kind, Kind::kErased);
  EXPECT_EQ(heard, kSize);
  EXPECT_EQ(calls, 3);
}

// The hidden names an erase gave files in `folder`.
std::vector<std::string> AsideNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".klonyx-erasing-")) names.push_back(name);
  }
  return names;
}

// Exchanges the names `a` and `b` atomically.
void Exchange(const std::string& a, const std::string& b) {
  ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0)
      << std::strerror(errno);
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A source edited while the erase compares it, in a block already compared: the bytes read were
// equal, but the source is no longer what was compared, and the duplicate stays. (A program that
// opens the duplicate for writing meanwhile breaks the erase's lease: see HeldDuplicate.)
TEST(EraseCompare, SourceEditedDuringTheCompareKeepsTheDuplicate) {
  SearchedPair pair(Content(3 * kBlock));
  // An old time, so the edit's own time differs from it whatever the clock's grain.
  const timespec old_times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  for (const std::string* path : {&pair.source, &pair.duplicate})
    ASSERT_EQ(::utimensat(AT_FDCWD, path->c_str(), old_times, 0), 0);
  pair.search.Run();
  ASSERT_EQ(pair.search.GroupCount(), 1);
  bool done = false;
  const EraseOutcome outcome =
      pair.search.compared.Erase(pair.duplicate, pair.source, [&](std::uint64_t) {
        if (done) return;
        done = true;
        const int fd = ::open(pair.source.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "#", 1, 0), 1);
        ::close(fd);
      });

  EXPECT_EQ(outcome.kind, Kind::kSourceChanged);
  EXPECT_TRUE(Exists(pair.duplicate));
  EXPECT_EQ(ReadFileBytes(pair.source).substr(0, 1), "#");
}

// Another program exchanges the duplicate's name with a file of the same content elsewhere (the
// only copy someone keeps) at each moment an erase lets go: whatever it exchanged is never erased.
TEST(EraseRace, NameExchangedAtEveryStepErasesNoOtherFile) {
  for (const EraseStep step :
       {EraseStep::kNameChecked, EraseStep::kMovedAside, EraseStep::kCompared}) {
    const int at = static_cast<int>(step);
    SearchedPair pair("same");
    TempDir elsewhere;
    const std::string only_copy = elsewhere.Write("only copy", "same");
    const ino_t only_copy_inode = InodeOf(only_copy);
    const ino_t duplicate_inode = InodeOf(pair.duplicate);
    const std::string folder = ExtractFilePath(pair.duplicate);
    std::vector<EraseStep> reached_after;
    bool exchanged = false;
    pair.search.compared.between_steps = [&](EraseStep now) {
      if (exchanged) reached_after.push_back(now);
      if (now != step) return;
      // Before the move the name is the duplicate's; after it, our hidden name.
      const std::vector<std::string> aside = AsideNames(folder);
      Exchange(aside.empty() ? pair.duplicate : folder + aside.at(0), only_copy);
      exchanged = true;
    };
    std::uint64_t compared_after = 0;
    const EraseOutcome outcome =
        pair.search.compared.Erase(pair.duplicate, pair.source, [&](std::uint64_t bytes) {
          if (exchanged) compared_after += bytes;
        });

    EXPECT_EQ(outcome.kind, Kind::kChanged) << at;
    // The moved name is checked at once: a file exchanged in before the move is never compared.
    EXPECT_TRUE(reached_after.empty()) << at;
    EXPECT_EQ(compared_after, 0u) << at;
    EXPECT_TRUE(outcome.kept_as.empty()) << at;
    // Both files are on disk, each under one of the two names, and no hidden name is left.
    const std::set<ino_t> inodes = {InodeOf(pair.duplicate), InodeOf(only_copy)};
    EXPECT_EQ(inodes, (std::set<ino_t>{only_copy_inode, duplicate_inode})) << at;
    EXPECT_EQ(ReadFileBytes(pair.duplicate), "same") << at;
    EXPECT_EQ(ReadFileBytes(only_copy), "same") << at;
    EXPECT_TRUE(AsideNames(folder).empty()) << at;
  }
}

// A file moved aside and then kept goes back under its name; when a new file took that name
// meanwhile (an atomic save), neither is lost: the new file keeps the name, ours stays under our
// hidden name, and the outcome says where.
TEST(EraseRace, KeptFileWhoseNameWasTakenStaysUnderOurName) {
  SearchedPair pair("same");
  const std::string folder = ExtractFilePath(pair.duplicate);
  pair.search.compared.between_steps = [&](EraseStep now) {
    if (now != EraseStep::kMovedAside) return;
    std::ofstream(pair.duplicate, std::ios::binary) << "saved anew";
    AgeFile(pair.source);  // and the source changes, so the erase must keep the duplicate
  };

  const EraseOutcome outcome = pair.Erase();

  EXPECT_EQ(outcome.kind, Kind::kSourceChanged);
  EXPECT_EQ(ReadFileBytes(pair.duplicate), "saved anew");
  const std::vector<std::string> aside = AsideNames(folder);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(outcome.kept_as, folder + aside[0]);
  EXPECT_EQ(ReadFileBytes(outcome.kept_as), "same");
}

// Kept for any reason after the move, the file is back under its name and no hidden name stays.
TEST(EraseRace, KeptFileGoesBackUnderItsName) {
  SearchedPair pair(Content(3 * kBlock));
  const ino_t duplicate_inode = InodeOf(pair.duplicate);
  pair.search.compared.between_steps = [&](EraseStep now) {
    if (now == EraseStep::kMovedAside) EditByteKeepingTimes(pair.source, 2 * kBlock);
  };
  EXPECT_EQ(pair.Erase().kind, Kind::kDiffers);
  EXPECT_EQ(InodeOf(pair.duplicate), duplicate_inode);
  EXPECT_TRUE(AsideNames(ExtractFilePath(pair.duplicate)).empty());
}

}  // namespace
