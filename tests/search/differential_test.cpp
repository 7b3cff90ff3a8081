// SPDX-License-Identifier: MIT
// The program's comparison pass against the pairwise pass on many random trees: both must append
// the same source records and write the same group files, whatever the options and the limits the
// fast pass reads with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "search/records.h"
#include "search_run.h"

using namespace klonyx;

namespace {

constexpr unsigned kTrees = 500;

// Equal sizes are common and contents differ, if at all, at the places that matter: the first
// byte, byte 1024 (the second block of the pairwise pass), the last byte.
std::string Content(size_t size, int variant) {
  std::string text(size, '\0');
  for (size_t at = 0; at < size; ++at) text[at] = char((at * 31 + size) % 251);
  if (size == 0 || variant == 0) return text;
  const size_t at = variant == 1 ? 0 : variant == 2 ? std::min<size_t>(1024, size - 1) : size - 1;
  text[at] = char(text[at] + variant);
  return text;
}

template <typename T>
const T& Pick(std::mt19937& random, const std::vector<T>& choices) {
  return choices[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(random)];
}

// A random tree of copies, near-copies, hard links and links, with perhaps one file held locked.
struct RandomTree {
  TempDir dir;
  std::vector<klonyx::UniqueFd> holders;

  // `most_files` of `sizes` at most.
  explicit RandomTree(std::mt19937& random, int most_files = 16,
                      const std::vector<size_t>& sizes = {0, 1, 3, 1023, 1024, 1025, 2048, 5000}) {
    const std::vector<std::string> folders = {"", "", "d1/", "d1/e/", "d2/"};
    const std::vector<std::string> extensions = {"", ".txt", ".TXT", ".bin", ".a.b"};
    std::vector<std::string> files;
    const int count = std::uniform_int_distribution<int>(2, most_files)(random);
    for (int index = 0; index < count; ++index) {
      const std::string path =
          dir.Path(Pick(random, folders) + "f" + std::to_string(index) + Pick(random, extensions));
      const int kind = std::uniform_int_distribution<int>(0, 9)(random);
      if (kind == 0 && !files.empty()) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::create_hard_link(Pick(random, files), path);
      } else if (kind == 1 && !files.empty()) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::create_symlink(Pick(random, files), path);
      } else {
        const size_t size = Pick(random, sizes);
        dir.Write(path.substr(dir.Folder().size()),
                  Content(size, std::uniform_int_distribution<int>(0, 5)(random) / 2));
        files.push_back(path);
      }
    }
    if (std::uniform_int_distribution<int>(0, 4)(random) == 0) {
      dir.Mkdir("d1");
      std::filesystem::create_directory_symlink(dir.Path("d1"), dir.Path("d2link"));
    }
    if (!files.empty() && std::uniform_int_distribution<int>(0, 4)(random) == 0) {
      klonyx::UniqueFd holder(::open(Pick(random, files).c_str(), O_RDONLY));
      ::flock(holder.get(), LOCK_EX | LOCK_NB);
      holders.push_back(std::move(holder));
    }
  }
};

ComparisonLimits RandomLimits(std::mt19937& random) {
  ComparisonLimits limits;
  limits.first_block = Pick(random, std::vector<size_t>{1, 3, 1024, 4096});
  limits.block_size = Pick(random, std::vector<size_t>{1, 7, 1000, 1024, 4096, 65536});
  limits.lockstep_budget = Pick(random, std::vector<size_t>{1, 100, 32 << 20});
  limits.max_open_files = Pick(random, std::vector<size_t>{2, 3, 5, 256});
  limits.narrowing_budget = Pick(random, std::vector<size_t>{1, 10, 3000, 1 << 20});
  limits.min_narrowing_chunk = Pick(random, std::vector<size_t>{1, 5, 256});
  limits.last_block = Pick(random, std::vector<size_t>{0, 1, 7, 1000, 4096});
  limits.whole_file = Pick(random, std::vector<size_t>{0, 2, 1100, 16384});
  limits.whole_in_turns = Pick(random, std::vector<size_t>{0, 2, 1100, 65536});
  limits.hash_bits = Pick(random, std::vector<unsigned>{0, 1, 128});
  limits.threads = std::uniform_int_distribution<size_t>(0, 8)(random);
  return limits;
}

// Every duplicate can be erased safely right after the search: both it and its source are
// remembered as they were read, and they are different files.
void ExpectGroupsSafeToErase(const SearchResult& result) {
  for (size_t id = 0; id < result.sources.size(); ++id) {
    const std::string source = RecordPath(result.sources[id]);
    for (const auto& record : klonyx::SplitLines(result.group_files[id])) {
      EXPECT_TRUE(result.compared.SafeToErase(RecordPath(record), source)) << record;
    }
  }
}

// One bucket too large to be held open whose files part late: all built on one base, each changed
// at one byte, often where a block or a piece read in turns ends; some copies of others, some
// further names. `limits` decide where the reads' blocks end.
struct LatePartingTree {
  TempDir dir;

  LatePartingTree(std::mt19937& random, const ComparisonLimits& limits) {
    const size_t size = Pick(random, std::vector<size_t>{3000, 5003, 9000});
    // The last byte of the first block, of each piece of the middle, before the last block and
    // of the file; the first byte of the middle. Held open with a small budget, the first blocks
    // in step are the budget shared by the members, however many they are: the middle read in
    // turns starts right after.
    std::vector<size_t> edges = {limits.first_block - 1, limits.first_block, size - 1,
                                 size - limits.last_block - 1};
    for (size_t members = 1; members <= 40; ++members)
      edges.push_back(limits.lockstep_budget / members);
    for (size_t at = limits.first_block + limits.block_size - 1; at < size; at += limits.block_size)
      edges.push_back(at);
    std::erase_if(edges, [size](size_t at) { return at >= size; });
    const std::string base = Content(size, 0);
    std::vector<std::string> files;
    const int count = std::uniform_int_distribution<int>(8, 40)(random);
    for (int index = 0; index < count; ++index) {
      const std::string name =
          (index % 3 == 0 ? "d/" : "") + std::string("f") + std::to_string(index);
      const int kind = std::uniform_int_distribution<int>(0, 9)(random);
      if (kind < 2 && !files.empty()) {  // a copy of an earlier file
        dir.Write(name, ReadWhole(Pick(random, files)));
      } else if (kind == 2 && !files.empty()) {
        std::filesystem::create_directories(std::filesystem::path(dir.Path(name)).parent_path());
        std::filesystem::create_hard_link(Pick(random, files), dir.Path(name));
        continue;
      } else {
        std::string changed = base;
        const size_t at = kind < 6 ? Pick(random, edges)
                                   : std::uniform_int_distribution<size_t>(0, size - 1)(random);
        changed[at] = char(changed[at] + 1 + kind % 2);
        dir.Write(name, changed);
      }
      files.push_back(dir.Path(name));
    }
  }

  static std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST(Differential, FastPassMatchesPairwisePassOnLatePartingBucketsReadInTurns) {
  const char* chosen = std::getenv("KLONYX_SEED");
  const unsigned first_seed =
      chosen != nullptr ? unsigned(std::strtoul(chosen, nullptr, 10)) : std::random_device()();
  size_t groups = 0;
  for (unsigned tree = 0; tree < kTrees / 5; ++tree) {
    const unsigned seed = first_seed + tree;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Few files held open, so the bucket is read in turns, with a middle to read; or all held
    // open with blocks in step too small for them, so the middle is read in turns once their
    // first and last blocks agree.
    ComparisonLimits limits = RandomLimits(random);
    limits.first_block = Pick(random, std::vector<size_t>{1000, 1024});
    limits.last_block = Pick(random, std::vector<size_t>{0, 7, 1000});
    limits.whole_file = Pick(random, std::vector<size_t>{0, 1100});
    limits.whole_in_turns = Pick(random, std::vector<size_t>{0, 1100, 65536});
    limits.block_size = Pick(random, std::vector<size_t>{500, 1000, 1024, 4096});
    limits.max_open_files = Pick(random, std::vector<size_t>{2, 3, 5, 4096});
    if (limits.max_open_files == 4096)
      limits.lockstep_budget = Pick(random, std::vector<size_t>{100, 2000});
    LatePartingTree files(random, limits);
    const TempDir program;
    HeadlessHost reference_host;
    reference_host.search_subfolders = true;
    HeadlessHost fast_host = reference_host;
    const SearchResult expected =
        RunSearch(files.dir.Folder(), reference_host, PassFor(Engine::kReference), program);
    const SearchResult actual =
        RunSearch(files.dir.Folder(), fast_host, PassFor(Engine::kFast, limits), program);
    ASSERT_EQ(actual.sources, expected.sources);
    ASSERT_EQ(actual.group_files, expected.group_files);
    ASSERT_EQ(actual.compared.Count(), expected.compared.Count());
    ExpectGroupsSafeToErase(actual);
    groups += actual.sources.size();
  }
  EXPECT_GT(groups, kTrees / 5);
}

TEST(Differential, FastPassMatchesPairwisePassOnRandomTrees) {
  // A failure names its seed; KLONYX_SEED=that seed runs the same trees again first.
  const char* chosen = std::getenv("KLONYX_SEED");
  const unsigned first_seed =
      chosen != nullptr ? unsigned(std::strtoul(chosen, nullptr, 10)) : std::random_device()();
  size_t groups = 0;
  for (unsigned tree = 0; tree < kTrees; ++tree) {
    const unsigned seed = first_seed + tree;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    RandomTree files(random);
    const TempDir program;
    for (int options = 0; options < 8; ++options) {
      SCOPED_TRACE("options " + std::to_string(options));
      HeadlessHost reference_host;
      reference_host.search_subfolders = options & 1;
      reference_host.compare_extensions = options & 2;
      reference_host.reverse_order = options & 4;
      HeadlessHost fast_host = reference_host;
      const SearchResult expected =
          RunSearch(files.dir.Folder(), reference_host, PassFor(Engine::kReference), program);
      const SearchResult actual = RunSearch(files.dir.Folder(), fast_host,
                                            PassFor(Engine::kFast, RandomLimits(random)), program);
      ASSERT_EQ(actual.sources, expected.sources);
      ASSERT_EQ(actual.group_files, expected.group_files);
      ASSERT_EQ(actual.other_group_files, 0);
      ASSERT_EQ(actual.progress_max, expected.progress_max);
      ASSERT_EQ(actual.progress_steps, std::max(actual.progress_max - 1, 0));
      ASSERT_EQ(actual.compared.Count(), expected.compared.Count());
      ExpectGroupsSafeToErase(actual);
      groups += actual.sources.size();
    }
  }
  // The trees must hold enough groups for the comparison to mean something.
  EXPECT_GT(groups, kTrees);
}

TEST(Differential, FastPassMatchesPairwisePassAtEveryThreadCount) {
  const char* chosen = std::getenv("KLONYX_SEED");
  const unsigned first_seed =
      chosen != nullptr ? unsigned(std::strtoul(chosen, nullptr, 10)) : std::random_device()();
  // Sizes enough for buckets to outnumber the threads, each bucket's files alike or nearly.
  std::vector<size_t> sizes;
  for (size_t size = 1000; size < 1016; ++size) sizes.push_back(size);
  size_t groups = 0;
  for (unsigned tree = 0; tree < kTrees / 25; ++tree) {
    const unsigned seed = first_seed + tree;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    RandomTree files(random, 120, sizes);
    const TempDir program;
    HeadlessHost options;
    options.search_subfolders = true;
    options.compare_extensions = tree % 2 == 1;
    HeadlessHost reference_host = options;
    const SearchResult expected =
        RunSearch(files.dir.Folder(), reference_host, PassFor(Engine::kReference), program);
    for (size_t threads = 1; threads <= 8; ++threads) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      ComparisonLimits limits = RandomLimits(random);
      limits.threads = threads;
      HeadlessHost fast_host = options;
      const SearchResult actual =
          RunSearch(files.dir.Folder(), fast_host, PassFor(Engine::kFast, limits), program);
      ASSERT_EQ(actual.sources, expected.sources);
      ASSERT_EQ(actual.group_files, expected.group_files);
      ASSERT_EQ(actual.progress_steps, std::max(actual.progress_max - 1, 0));
      ASSERT_EQ(actual.compared.Count(), expected.compared.Count());
      ExpectGroupsSafeToErase(actual);
    }
    groups += expected.sources.size();
  }
  EXPECT_GT(groups, kTrees / 25 * 3);
}

}  // namespace
