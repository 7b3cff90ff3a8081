// SPDX-License-Identifier: MIT
#include "search/content_split.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads.h"
#include "support/headless_host.h"
#include "support/temp_dir.h"

using namespace klonyx;

namespace {

std::string Block(size_t size, char fill) {
  return std::string(size, fill);
}

class ContentSplit : public ::testing::Test {
 protected:
  // The class of each path, with the classes renumbered in order of first appearance so that
  // tests can name them: {0, 1, 0, -1}.
  std::vector<int> Classes(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    // Names are of the test's folder, but for absolute paths.
    for (const auto& name : names) paths.push_back(name.starts_with('/') ? name : dir_.Path(name));
    ContentSplitter splitter(host_, stats_, limits_);
    ContentVerdicts verdicts;
    // The size the scan would have seen, as the bucket's first record has it.
    std::error_code no_file;
    const std::uintmax_t size = std::filesystem::file_size(paths.front(), no_file);
    splitter.Split(
        paths.size(),
        [&](std::size_t at) {
          return klonyx::EntryName{AT_FDCWD, paths[at]};
        },
        scan_size_.value_or(no_file ? 0 : size), verdicts);
    std::vector<int> renumbered(static_cast<size_t>(splitter.ClassCount()), -1);
    std::vector<int> classes;
    int next = 0;
    for (std::size_t at = 0; at < verdicts.size(); ++at) {
      const ContentVerdict& verdict = verdicts[at];
      if (verdict.content_class < 0) {
        classes.push_back(-1);
        continue;
      }
      int& number = renumbered[static_cast<size_t>(verdict.content_class)];
      if (number < 0) number = next++;
      classes.push_back(number);
    }
    return classes;
  }

  // Writes a file f<i> of `size` bytes for each entry of `content_of`, all alike but for the byte
  // at `at`, which tells their contents apart; returns their names.
  std::vector<std::string> WriteVariants(const std::vector<int>& content_of, size_t size,
                                         size_t at) {
    std::vector<std::string> names;
    for (size_t index = 0; index < content_of.size(); ++index) {
      names.push_back(std::string("f").append(std::to_string(index)));
      std::string content = Block(size, 'z');
      content[at] = char('0' + content_of[index]);
      dir_.Write(names.back(), content);
    }
    return names;
  }

  static std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      ++count;
    return count;
  }

  // New descriptors are numbered from the lowest free one.
  static int LowestFreeDescriptor() {
    const int free = ::dup(0);
    ::close(free);
    return free;
  }

  TempDir dir_;
  HeadlessHost host_;
  SearchStats stats_;
  ComparisonLimits limits_;
  std::optional<std::uint64_t> scan_size_;  // else the first file's size now
};

TEST_F(ContentSplit, ReadsEachByteOnceAndDropsAFileOnceItStandsAlone) {
  const std::string content = Block(300000, 'a');
  dir_.Write("a", content);
  std::string differs_first = content;
  differs_first[0] = 'b';
  dir_.Write("b", differs_first);  // parts from the others in the first block
  dir_.Write("c", content);
  EXPECT_EQ(Classes({"a", "b", "c"}), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(stats_.bytes_read, 2 * content.size() + limits_.first_block);
  EXPECT_EQ(stats_.files_opened, 3u);
}

TEST_F(ContentSplit, FilesEndingAtDifferentPlacesDiffer) {
  // Equal sizes at the scan, but one has grown since: what it holds now decides.
  dir_.Write("a", "abc");
  dir_.Write("b", "abcd");
  dir_.Write("c", "abc");
  EXPECT_EQ(Classes({"a", "b", "c"}), (std::vector<int>{0, 1, 0}));
}

TEST_F(ContentSplit, FilesGrownSinceTheScanAreReadOnInFullBlocks) {
  const std::string content = Block(200000, 'g');
  dir_.Write("a", content);
  dir_.Write("b", content);
  scan_size_ = 10;
  EXPECT_EQ(Classes({"a", "b"}), (std::vector<int>{0, 0}));
  EXPECT_EQ(stats_.bytes_read, 2 * content.size());
  // Blocks keep growing past the old size: a handful of reads, not one per byte.
  EXPECT_LT(host_.hold_point_calls, 60);
}

TEST_F(ContentSplit, LargeBucketOfFilesLargerThanTheScanSawIsSettled) {
  // The scan saw a few bytes, so the bucket is read whole in turns; the files hold more and part
  // late, leaving several partitions to settle, on two threads where there are.
  const std::vector<int> content_of = {0, 1, 2, 0, 3, 1, 0, 2, 3, 3, 0, 1};
  const std::vector<std::string> names = WriteVariants(content_of, 5001, 5000);
  limits_.max_open_files = 3;
  for (const std::uint64_t seen : {0, 10}) {
    scan_size_ = seen;
    EXPECT_EQ(Classes(names), content_of) << seen << " bytes seen";
  }
}

TEST_F(ContentSplit, FilesServingMoreThanTheirSizeMatchNothing) {
  // Kernel files report no size and serve bytes: these two are distinct files of equal content.
  const std::string process = "/proc/" + std::to_string(::getpid());
  const std::vector<std::string> names = {
      process + "/comm", process + "/task/" + std::to_string(::getpid()) + "/comm"};
  dir_.Write("a", "x");
  dir_.Write("b", "x");
  const std::vector<std::string> all = {names[0], names[1], "a", "b"};
  for (const size_t max_open : {size_t{4096}, size_t{1}}) {  // held open, or read in turns
    limits_.max_open_files = max_open;
    scan_size_ = 0;
    EXPECT_EQ(Classes(names), (std::vector<int>{-1, -1})) << max_open;
    for (const size_t whole_file : {size_t{0}, size_t{16384}}) {
      limits_.whole_file = whole_file;
      scan_size_ = 1;
      EXPECT_EQ(Classes(all), (std::vector<int>{-1, -1, 0, 0})) << max_open << " " << whole_file;
    }
  }
}

TEST_F(ContentSplit, FurtherNamesOfAFileShareItsClassUnread) {
  const std::string content = Block(3000, 'x');
  dir_.Write("a", content);
  ASSERT_EQ(::link(dir_.Path("a").c_str(), dir_.Path("a2").c_str()), 0);
  dir_.Write("c", content);
  EXPECT_EQ(Classes({"a", "a2", "c"}), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(stats_.bytes_read, 2 * content.size());
}

TEST_F(ContentSplit, MissingAndSpecialFilesMatchNothing) {
  dir_.Write("a", "same");
  dir_.Write("b", "same");
  dir_.Mkdir("folder");
  EXPECT_EQ(Classes({"a", "missing", "folder", "b"}), (std::vector<int>{0, -1, -1, 0}));
}

TEST_F(ContentSplit, LargeBucketNarrowedInTurnGivesTheSameClasses) {
  // Contents 0..3 with copies spread out; the bucket is larger than the files that may be open.
  // Contents differ only in their last byte, so narrowing must go the whole way.
  const std::vector<int> content_of = {0, 1, 2, 0, 3, 1, 0, 2, 3, 3};
  const std::vector<std::string> names = WriteVariants(content_of, 5001, 5000);
  limits_.max_open_files = 3;
  limits_.narrowing_budget = 4000;
  limits_.min_narrowing_chunk = 64;
  limits_.block_size = 1024;
  EXPECT_EQ(Classes(names), content_of);
  // Each file is opened for its first chunk, for the hash of the rest and once more to be
  // compared byte for byte: never once per chunk.
  EXPECT_LE(stats_.files_opened, 3 * content_of.size());
  EXPECT_LE(stats_.bytes_read, 2 * content_of.size() * 5001);
}

TEST_F(ContentSplit, LargeBucketReadsEachFilesLastBlockOnceWithItsFirst) {
  // Every file differs from all the others in one byte only; the bucket is read in turns.
  std::vector<int> content_of;
  for (int content = 0; content < 12; ++content) content_of.push_back(content);
  const std::uint64_t size = 20000;
  const std::uint64_t files = content_of.size();
  const std::uint64_t ends = limits_.first_block + limits_.last_block;
  struct Case {
    const char* where;
    std::uint64_t differs_at;
    std::uint64_t opened;
    std::uint64_t read;
  } cases[] = {
      // The first block, and the last while the file is open for it: no middle is read.
      {"end", size - 1, files, files * ends},
      // Then, opened again, the middle, where they part: no byte is read twice.
      {"middle", size / 2, 2 * files, files * ends + files * (size - ends)},
  };
  limits_.max_open_files = 4;
  limits_.whole_in_turns = 0;
  for (const Case& test : cases) {
    stats_ = SearchStats{};
    const std::vector<std::string> names = WriteVariants(content_of, size, test.differs_at);
    EXPECT_EQ(Classes(names), content_of) << test.where;
    EXPECT_EQ(stats_.files_opened, test.opened) << test.where;
    EXPECT_EQ(stats_.bytes_read, test.read) << test.where;
  }
}

TEST_F(ContentSplit, LargeBucketOfSmallFilesThatPartInTheirMiddleIsHashedWholeAtItsFirstOpen) {
  // 80 files that part at one offset, the last ten copies of the first ten; the bucket is read in
  // turns, on one thread.
  std::vector<int> content_of;
  for (int content = 0; content < 80; ++content)
    content_of.push_back(content < 70 ? content : content - 70);
  const std::uint64_t size = 20000;
  const std::uint64_t files = content_of.size();
  const std::uint64_t sampled = 64;     // hashed both by their ends and whole
  const std::uint64_t in_classes = 20;  // files equal to another, compared byte for byte
  const std::uint64_t ends = limits_.first_block + limits_.last_block;
  struct Case {
    const char* where;
    std::uint64_t differs_at;
    std::uint64_t rest_read;  // of each file after those sampled, when its head is hashed
  } cases[] = {
      // Told apart by their first or last blocks, the files are hashed by those alone.
      {"first block", 0, ends},
      {"last block", size - 1, ends},
      // Parting in their middle, they are hashed whole, and not opened again to be read there.
      {"middle", size / 2, size},
  };
  limits_.max_open_files = 4;
  limits_.threads = 1;
  limits_.whole_in_turns = size;
  for (const Case& test : cases) {
    stats_ = SearchStats{};
    const std::vector<std::string> names = WriteVariants(content_of, size, test.differs_at);
    EXPECT_EQ(Classes(names), content_of) << test.where;
    // Those equal to another are opened once more and compared from their first byte.
    EXPECT_EQ(stats_.files_opened, files + in_classes) << test.where;
    EXPECT_EQ(stats_.bytes_read,
              sampled * (ends + size) + (files - sampled) * test.rest_read + in_classes * size)
        << test.where;
  }
}

TEST_F(ContentSplit, FilesHeldOpenAreToldApartByTheirLastBlockBeforeTheirMiddle) {
  struct Case {
    std::vector<int> content_of;
    std::uint64_t middles_read;  // how many files are read through their middle
  } cases[] = {{{0, 1, 2}, 0}, {{0, 1, 0}, 2}, {{0, 0, 0}, 3}};
  const size_t size = 300000;
  for (const Case& test : cases) {
    stats_ = SearchStats{};
    const std::vector<std::string> names = WriteVariants(test.content_of, size, size - 1);
    EXPECT_EQ(Classes(names), test.content_of);
    const std::uint64_t ends = limits_.first_block + limits_.last_block;
    EXPECT_EQ(stats_.bytes_read, test.content_of.size() * ends + test.middles_read * (size - ends));
    EXPECT_EQ(stats_.files_opened, test.content_of.size());
  }
}

TEST_F(ContentSplit, SmallFilesAreReadWholeAtOnce) {
  const std::vector<int> content_of = {0, 1, 0, 2};
  const std::vector<std::string> names = WriteVariants(content_of, 9000, 8999);
  EXPECT_EQ(Classes(names), content_of);
  EXPECT_EQ(stats_.bytes_read, content_of.size() * 9000);
  // A hold point after each open and after each batch of reads: all four read in one step, whole.
  EXPECT_EQ(host_.hold_point_calls, static_cast<long>(content_of.size()) + 1);
}

TEST_F(ContentSplit, EqualHashesAreSettledByteForByte) {
  // With no bits of hash kept every file shares its hash with every other of its size: what sets
  // them apart is the byte comparison alone, wherever a hash picks whom to compare with.
  // More files than are grouped one by one, most alike, so that those that differ from the
  // first are grouped by hash.
  std::vector<int> many(24, 0);
  for (const std::size_t at : {3, 9, 17}) many[at] = 1;
  for (const std::size_t at : {5, 12, 20}) many[at] = 2;
  many[22] = 3;
  const std::vector<int> few = {0, 0, 1, 0, 0, 2, 0, 1, 0, 0, 3, 1};
  struct Case {
    const char* how;
    std::vector<int> content_of;
    std::size_t size;
    std::size_t differs_at;
    std::size_t max_open;
  } cases[] = {
      // Held open, told apart by their first block, their last or their middle.
      {"held open, first block", many, 9000, 50, 4096},
      {"held open, last block", many, 9000, 8999, 4096},
      {"held open, middle", many, 9000, 4500, 4096},
      // Read in turns: heads hashed, then compared piece by piece, for sets larger and smaller
      // than the files that may be open.
      {"in turns, middle", few, 9000, 4500, 3},
      {"in turns, many, middle", many, 9000, 4500, 5},
      // Smaller than a first chunk: each read whole in its turn, then grouped at once.
      {"read whole in turns", many, 40, 20, 3},
  };
  limits_.last_block = 1000;
  limits_.first_block = 100;
  limits_.whole_file = 0;
  limits_.whole_in_turns = 0;
  limits_.threads = 1;
  for (const Case& test : cases) {
    const std::vector<std::string> names =
        WriteVariants(test.content_of, test.size, test.differs_at);
    limits_.max_open_files = test.max_open;
    for (const unsigned bits : {0u, 1u, 128u}) {
      limits_.hash_bits = bits;
      EXPECT_EQ(Classes(names), test.content_of) << test.how << ", " << bits << " bits";
    }
  }
}

TEST_F(ContentSplit, FileHeldByAnotherInALargeBucketMatchesNothing) {
  const std::vector<std::string> names = WriteVariants({0, 0, 0, 0, 0, 0}, 9000, 8999);
  const klonyx::UniqueFd holder(::open(dir_.Path(names[2]).c_str(), O_RDONLY));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  for (const size_t whole_file : {size_t{0}, size_t{16384}}) {
    limits_.max_open_files = 2;
    limits_.whole_file = whole_file;
    EXPECT_EQ(Classes(names), (std::vector<int>{0, 0, -1, 0, 0, 0})) << whole_file;
  }
}

TEST_F(ContentSplit, RunningOutOfDescriptorsCostsNoMatch) {
  // Copies of one content, and files that differ from them at their end or in their middle; more
  // than a batch of files opened ahead, so that the opens after the limit falls meet it.
  std::vector<int> content_of(klonyx::BatchedOpener::kMaxBatch + 36, 0);
  content_of[7] = 1;
  content_of[23] = 2;
  content_of[31] = 1;
  content_of[80] = 2;
  // Held open at once, or read in turns and compared in batches.
  for (const auto& [size, max_open] :
       {std::pair<size_t, size_t>{3000, 4096}, {50000, 4096}, {3000, 8}, {50000, 8}}) {
    const std::vector<std::string> names = WriteVariants(content_of, size, size - 1);
    limits_.max_open_files = max_open;
    // At the first open, the process may hold only a few more files than it does.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    bool lowered = false;
    host_.on_hold_point = [&] {
      if (lowered) return;
      lowered = true;
      rlimit fewer = before;
      fewer.rlim_cur = static_cast<rlim_t>(LowestFreeDescriptor() + 6);
      ::setrlimit(RLIMIT_NOFILE, &fewer);
    };
    const std::vector<int> classes = Classes(names);
    ::setrlimit(RLIMIT_NOFILE, &before);
    host_.on_hold_point = nullptr;
    EXPECT_TRUE(lowered);
    EXPECT_EQ(classes, content_of) << size << " bytes, " << max_open << " open";
  }
}

TEST_F(ContentSplit, FileReplacedBetweenNarrowingOpensMatchesNothing) {
  const std::string content = Block(40, 's');
  dir_.Write("a", content);
  dir_.Write("b", content);
  dir_.Write("c", content);
  // Three files, two at a time: each is opened, read for 10 bytes and closed, then opened again.
  // On one thread, the opens come in order.
  limits_.max_open_files = 2;
  limits_.threads = 1;
  limits_.narrowing_budget = 30;
  limits_.min_narrowing_chunk = 1;
  // Once all three were read the first time (a hold point before each open and after each read),
  // b becomes another name of a: what was read of b says nothing about what it names now.
  int calls = 0;
  host_.on_hold_point = [&] {
    if (++calls == 6) {
      ASSERT_EQ(::link(dir_.Path("a").c_str(), dir_.Path("b.new").c_str()), 0);
      ASSERT_EQ(std::rename(dir_.Path("b.new").c_str(), dir_.Path("b").c_str()), 0);
    }
  };
  EXPECT_EQ(Classes({"a", "b", "c"}), (std::vector<int>{0, -1, 0}));
  EXPECT_GT(calls, 6);
}

}  // namespace

// A split that fails in the middle of a turn (here: events that throw, at every point where they
// run) leaves no file of the bucket open behind it, so none stays locked against other programs.
TEST_F(ContentSplit, SplitCutShortInTurnsLeavesNoFileOpen) {
  const std::vector<std::string> names = WriteVariants({0, 0, 0, 1, 0, 0}, 40000, 39999);
  limits_.max_open_files = 2;  // read in turns
  limits_.threads = 1;
  // A whole split first: the rings that open files in batches are kept for the next splitter.
  EXPECT_EQ(Classes(names), (std::vector<int>{0, 0, 0, 1, 0, 0}));
  bool stopped = true;
  for (int stop_at = 1; stopped; ++stop_at) {
    int calls = 0;
    host_.on_hold_point = [&] {
      if (++calls == stop_at) throw std::runtime_error("stopped");
    };
    const std::size_t open_before = OpenDescriptors();
    ContentSplitter splitter(host_, stats_, limits_);
    ContentVerdicts verdicts;
    stopped = false;
    try {
      splitter.Split(
          names.size(),
          [&](std::size_t at) {
            return EntryName{AT_FDCWD, dir_.Path(names[at])};
          },
          40000, verdicts);
    } catch (const std::runtime_error&) {
      stopped = true;
    }
    EXPECT_EQ(OpenDescriptors(), open_before) << "stopped at event " << stop_at;
  }
}

namespace {

// Fails the reading of a large bucket shared by two readers at one side's first read of a phase,
// and counts the reads the other side makes of that phase after it: they are to stop at once.
// The other side's first read of the phase waits for the failure, so that it has its whole share
// before it; each read after the failure takes a millisecond, so that a side that is not stopped
// makes many more.
class ShareFailure {
 public:
  enum class Phase { kHeads, kTurns };
  // The own side reads on the thread that splits.
  ShareFailure(Phase phase, bool own_fails)
      : phase_(phase), own_fails_(own_fails), own_thread_(std::this_thread::get_id()) {}

  std::function<void(int)> Seam() {
    return [this](int file) { AfterRead(file); };
  }
  bool Failed() const { return failed_; }
  int ReadsAfterTheFailure() const { return reads_after_; }

 private:
  void AfterRead(int file) {
    struct stat status {};
    ::fstat(file, &status);
    std::unique_lock lock(mutex_);
    // Heads are hashed in two reads of each file; a turn reads it again.
    const int reads = ++reads_of_[status.st_ino];
    const bool in_phase = phase_ == Phase::kHeads || reads > 2;
    if (!in_phase) return;
    const bool failing_side = (std::this_thread::get_id() == own_thread_) == own_fails_;
    if (failing_side) {
      if (failed_) return;
      failed_ = true;
      changed_.notify_all();
      throw std::runtime_error("failed");
    }
    if (!failed_) changed_.wait_for(lock, std::chrono::seconds(10), [this] { return failed_; });
    if (!failed_) return;
    ++reads_after_;
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  const Phase phase_;
  const bool own_fails_;
  const std::thread::id own_thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<ino_t, int> reads_of_;
  bool failed_ = false;
  int reads_after_ = 0;
};

}  // namespace

// A bucket shared by two readers: when one side fails, hashing heads or taking turns of a
// partition too large to hold open, the other stops at once instead of reading its share to its
// end, and the failure comes back from the split.
TEST_F(ContentSplit, FailureOfOneReaderOfALargeBucketStopsTheOther) {
  if (CoresAvailable() < 2) GTEST_SKIP() << "one core: a bucket is read by one reader";
  // Equal files: all heads agree, and the bucket is one partition read in turns.
  const std::vector<std::string> names = WriteVariants(std::vector<int>(600, 0), 20000, 10000);
  limits_.max_open_files = 4;
  limits_.whole_in_turns = 0;  // heads hashed by their ends alone: no sample to wait for
  using Phase = ShareFailure::Phase;
  const struct {
    Phase phase;
    bool own_fails;
  } cases[] = {{Phase::kHeads, true}, {Phase::kHeads, false}, {Phase::kTurns, false}};
  for (const auto& test : cases) {
    SCOPED_TRACE(::testing::Message() << (test.phase == Phase::kHeads ? "heads" : "turns")
                                      << (test.own_fails ? ", own side fails" : ", second fails"));
    ShareFailure failure(test.phase, test.own_fails);
    limits_.after_each_read = failure.Seam();
    EXPECT_THROW(Classes(names), std::runtime_error);
    EXPECT_TRUE(failure.Failed());
    // The read in hand and those of the turn in hand; the share is some 300 files.
    EXPECT_LE(failure.ReadsAfterTheFailure(), 8);
  }
}
