// SPDX-License-Identifier: MIT
// A file whose identity changes while it is read matches nothing, whichever way its bucket is
// read: its times are set right after one of its reads, before whatever follows that read, at
// each of its reads in turn and on whichever thread reads it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/string_list.h"
#include "search/content_split.h"
#include "search/records.h"
#include "search_run.h"
#include "support/headless_host.h"
#include "support/temp_dir.h"

using namespace klonyx;

namespace {

// Sets of positions that share a class, each of two or more; a file alone is in none.
using Groups = std::set<std::set<std::size_t>>;

Groups GroupsOf(const std::vector<int>& classes) {
  std::map<int, std::set<std::size_t>> by_class;
  for (std::size_t at = 0; at < classes.size(); ++at) {
    if (classes[at] >= 0) by_class[classes[at]].insert(at);
  }
  Groups groups;
  for (const auto& [content_class, members] : by_class) {
    if (members.size() > 1) groups.insert(members);
  }
  return groups;
}

// The groups of equal contents with the file at `left_out` taken out of its own.
Groups Without(Groups groups, std::size_t left_out) {
  Groups kept;
  for (std::set<std::size_t> group : groups) {
    group.erase(left_out);
    if (group.size() > 1) kept.insert(group);
  }
  return kept;
}

// Every group found lies within one of `expected`.
bool WithinGroups(const Groups& found, const Groups& expected) {
  for (const std::set<std::size_t>& group : found) {
    bool within = false;
    for (const std::set<std::size_t>& whole : expected)
      within = within || std::includes(whole.begin(), whole.end(), group.begin(), group.end());
    if (!within) return false;
  }
  return true;
}

// Touches one file of a bucket right after its n-th read, on the thread that read it.
class TouchAtRead {
 public:
  TouchAtRead(const std::string& path, int at_read) : path_(path), at_read_(at_read) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }

  std::function<void(int)> Seam() {
    return [this](int file) {
      struct stat info {};
      if (::fstat(file, &info) != 0 || info.st_dev != device_ || info.st_ino != inode_) return;
      const std::lock_guard lock(mutex_);
      if (++reads_ != at_read_) return;
      // A time no write gave it, nor an earlier touch: its content stays, so only the check
      // after the read can tell.
      const timespec time = {1000000 + touches_++, 0};
      const timespec times[2] = {time, time};
      EXPECT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
      touched_ = true;
    };
  }
  bool Touched() const { return touched_; }

 private:
  std::string path_;
  int at_read_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::mutex mutex_;
  int reads_ = 0;
  std::atomic<bool> touched_ = false;
  static inline std::atomic<int> touches_ = 0;
};

struct Way {
  const char* name;
  std::vector<int> content_of;  // of files f0, f1 …, all alike but at `differs_at`
  std::size_t size;
  std::size_t differs_at;
  std::vector<std::size_t> touched;  // the files touched, one search each
  ComparisonLimits limits;
  // Those that followed the touched file in their turns may go on as groups of their own: the
  // others are still never grouped with a file they do not equal.
  bool followers_may_part = false;
};

ComparisonLimits With(std::size_t max_open, std::size_t whole_file, std::size_t whole_in_turns,
                      std::size_t lockstep_budget = 1 << 20,
                      std::size_t narrowing_budget = 4 << 20) {
  ComparisonLimits limits;
  limits.max_open_files = max_open;
  limits.whole_file = whole_file;
  limits.whole_in_turns = whole_in_turns;
  limits.lockstep_budget = lockstep_budget;
  limits.narrowing_budget = narrowing_budget;
  limits.first_block = 100;
  limits.last_block = 1000;
  limits.block_size = 4096;
  return limits;
}

std::vector<Way> Ways() {
  const std::vector<int> alike(6, 0);
  // Forty contents, each twice, parting in the middle: a bucket read in turns hashes them whole.
  std::vector<int> pairs;
  for (int file = 0; file < 80; ++file) pairs.push_back(file % 40);
  return {
      {"held open, each read whole at once", alike, 9000, 0, {1}, With(4096, 16384, 0)},
      {"held open, first, last and middle blocks", alike, 40000, 0, {1}, With(4096, 0, 0)},
      // Blocks in step would be small for so many: after their first and last blocks the files
      // are read in turns.
      {"held open, middle in turns", alike, 300000, 0, {1}, With(4096, 0, 0, 6000)},
      {"in turns, each read whole", alike, 40, 0, {1}, With(2, 16384, 0)},
      // Heads hashed one file at a time, then compared piece by piece: the file takes its turn,
      {"in turns, taking its turn", alike, 20000, 0, {2}, With(3, 0, 0)},
      // or is the first, read only as the others follow it and nothing of it kept.
      {"in turns, followed", alike, 20000, 0, {0}, With(3, 0, 0, 1 << 20, 1), true},
      // Its pairs settled by this splitter, and by its second reader where there is one.
      {"in turns, hashed whole", pairs, 20000, 10000, {40, 41}, With(4, 0, 20000)},
  };
}

class ChangedWhileRead : public ::testing::Test {
 protected:
  std::vector<std::string> Write(const Way& way) {
    std::vector<std::string> paths;
    for (std::size_t file = 0; file < way.content_of.size(); ++file) {
      std::string content(way.size, 'z');
      content[way.differs_at] = static_cast<char>('0' + way.content_of[file]);
      paths.push_back(dir_.Write(std::string("f").append(std::to_string(file)), content));
    }
    return paths;
  }

  // The class of each file, split as one bucket of files of `size` bytes.
  std::vector<int> Classes(const std::vector<std::string>& paths, std::uint64_t size,
                           const ComparisonLimits& limits) {
    ContentSplitter splitter(host_, stats_, limits);
    ContentVerdicts verdicts;
    splitter.Split(
        paths.size(),
        [&](std::size_t at) {
          return EntryName{AT_FDCWD, paths[at]};
        },
        size, verdicts);
    std::vector<int> classes;
    for (std::size_t at = 0; at < verdicts.size(); ++at)
      classes.push_back(verdicts[at].content_class);
    return classes;
  }

  TempDir dir_;
  HeadlessHost host_;
  SearchStats stats_;
};

TEST_F(ChangedWhileRead, FileTouchedAfterAnyOfItsReadsMatchesNothing) {
  for (const Way& way : Ways()) {
    const std::vector<std::string> paths = Write(way);
    const Groups all = GroupsOf(way.content_of);
    // On the splitter's thread alone, and shared with a second reader where the bucket is large.
    for (const std::size_t threads : {1, 2}) {
      for (const std::size_t file : way.touched) {
        const std::string context = std::string(way.name) + ", " + std::to_string(threads) +
                                    " threads, f" + std::to_string(file);
        bool touched = true;
        int at_read = 1;
        for (; touched; ++at_read) {
          TouchAtRead touch(paths[file], at_read);
          ComparisonLimits limits = way.limits;
          limits.threads = threads;
          limits.after_each_read = touch.Seam();
          const Groups found = GroupsOf(Classes(paths, way.size, limits));
          touched = touch.Touched();
          const std::string moment = context + ", touched at read " + std::to_string(at_read);
          if (!touched || !way.followers_may_part) {
            EXPECT_EQ(found, touched ? Without(all, file) : all) << moment;
            continue;
          }
          EXPECT_TRUE(WithinGroups(found, Without(all, file))) << moment;
          for (const std::set<std::size_t>& group : found)
            EXPECT_FALSE(group.contains(file)) << moment;
        }
        // The file was read at least once: the seam saw each way's reads.
        EXPECT_GT(at_read, 2) << context;
      }
    }
  }
}

// The same through the whole search, its buckets split by worker threads.
TEST_F(ChangedWhileRead, FileTouchedWhileAWorkerReadsItMatchesNothing) {
  // Two buckets, so that two workers take one each.
  for (const std::size_t size : {3000, 5000}) {
    for (int file = 0; file < 4; ++file)
      dir_.Write(std::to_string(size).append("-").append(std::to_string(file)),
                 std::string(size, 'q'));
  }
  const std::string touched_path = dir_.Path("3000-1");
  bool touched = true;
  int at_read = 1;
  for (; touched; ++at_read) {
    TouchAtRead touch(touched_path, at_read);
    ComparisonLimits limits;
    limits.threads = 2;
    limits.after_each_read = touch.Seam();
    HeadlessHost host;
    const SearchResult result = RunSearch(dir_.Folder(), host, PassFor(Engine::kFast, limits));
    touched = touch.Touched();
    std::set<std::string> grouped;
    for (std::size_t id = 0; id < result.sources.size(); ++id) {
      grouped.insert(RecordPath(result.sources[id]));
      for (const std::string& record : SplitLines(result.group_files[id]))
        grouped.insert(RecordPath(record));
    }
    EXPECT_EQ(grouped.size(), touched ? 7u : 8u) << "touched at read " << at_read;
    EXPECT_EQ(grouped.contains(touched_path), !touched) << "touched at read " << at_read;
  }
  EXPECT_GT(at_read, 2);
}

}  // namespace
