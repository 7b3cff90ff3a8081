// SPDX-License-Identifier: MIT
// Buckets split on worker threads: the same groups, ids and group files as on the calling thread,
// and a file one worker holds is not taken for a file another program holds.
#include "search/splitter_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "search_run.h"

using namespace klonyx;

namespace {

klonyx::FileKey KeyOf(int fd) {
  struct stat info {};
  ::fstat(fd, &info);
  return {info.st_dev, info.st_ino};
}

TEST(HeldFiles, AFileHeldByAnotherSplitterIsHeldByUsAndOneHeldByAnotherProgramIsNot) {
  TempDir dir;
  const std::string path = dir.Write("f", "content");
  klonyx::UniqueFd first(::open(path.c_str(), O_RDONLY));
  const klonyx::UniqueFd second(::open(path.c_str(), O_RDONLY));
  const klonyx::FileKey key = KeyOf(first.get());
  HeldFiles held;
  EXPECT_EQ(held.Hold(first.get(), key), HeldFiles::Outcome::kHeld);
  EXPECT_EQ(held.Hold(second.get(), key), HeldFiles::Outcome::kHeldByUs);
  held.Release(first, key);
  EXPECT_FALSE(first.valid());
  // Let go: the next splitter holds it itself.
  EXPECT_EQ(held.Hold(second.get(), key), HeldFiles::Outcome::kHeld);

  const std::string other = dir.Write("g", "content");
  const klonyx::UniqueFd holder(::open(other.c_str(), O_RDONLY));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  const klonyx::UniqueFd reader(::open(other.c_str(), O_RDONLY));
  EXPECT_EQ(held.Hold(reader.get(), KeyOf(reader.get())), HeldFiles::Outcome::kHeldByOthers);
}

// Many buckets, each with copies and near-copies, and files that are in two buckets under two
// names when extensions are compared: workers meet them at the same time.
TEST(SplitterPool, ThreadsGiveTheSameGroupsAsTheCallingThread) {
  TempDir dir;
  for (int size = 1; size <= 300; ++size) {
    const std::string content(static_cast<size_t>(size) * 37, char('a' + size % 26));
    std::string near_copy = content;
    near_copy.back() = '#';
    // (Appended in turn: GCC 12 warns falsely of overlapping copies in a chain of +.)
    const std::string base =
        std::string("d").append(std::to_string(size % 7)).append("/f").append(std::to_string(size));
    dir.Write(base + ".txt", content);
    dir.Write(base + "b.txt", content);
    dir.Write(base + "c.TXT", content);
    dir.Write(base + "n.TXT", near_copy);
    std::filesystem::create_hard_link(dir.Path(base + ".txt"), dir.Path(base + ".TXT"));
  }
  const TempDir program;
  for (const bool extensions : {false, true}) {
    SCOPED_TRACE(extensions ? "extensions" : "no extensions");
    HeadlessHost one_host;
    one_host.search_subfolders = true;
    one_host.compare_extensions = extensions;
    HeadlessHost many_host = one_host;
    ComparisonLimits one;
    one.threads = 1;
    const SearchResult expected = RunSearch(dir.Folder(), one_host, PassFor(Engine::kFast, one));
    for (const size_t threads : {2, 3}) {
      ComparisonLimits many;
      many.threads = threads;
      many_host.sources.clear();
      many_host.progress_steps = 0;
      const SearchResult actual =
          RunSearch(dir.Folder(), many_host, PassFor(Engine::kFast, many), program);
      EXPECT_EQ(actual.sources, expected.sources) << threads;
      EXPECT_EQ(actual.group_files, expected.group_files) << threads;
      EXPECT_EQ(actual.progress_steps, expected.progress_steps) << threads;
    }
    EXPECT_EQ(expected.sources.size(), extensions ? 600u : 300u);
  }
}

TEST(SplitterPool, FailedGroupFileSaveStopsTheWorkersAndThrows) {
  // The first group cannot be saved while the workers are still splitting the buckets after it.
  TempDir dir;
  for (int size = 1; size <= 400; ++size) {
    const std::string content(static_cast<size_t>(size), 'x');
    dir.Write(std::string("a").append(std::to_string(size)), content);
    dir.Write(std::string("b").append(std::to_string(size)), content);
  }
  HeadlessHost host;
  klonyx::TStringList file_list;
  klonyx::TStringList group_list;
  ComparedFiles compared;
  SearchStats stats;
  ComparisonLimits limits;
  limits.threads = 2;
  const std::string missing = dir.Path("missing/");
  EXPECT_THROW(SearchDuplicates(host, dir.Folder(), missing, file_list, group_list, compared,
                                PassFor(Engine::kFast, limits), stats),
               klonyx::Exception);
  EXPECT_EQ(host.sources.size(), 1u);
}

}  // namespace
