// SPDX-License-Identifier: MIT
// Threads that cannot start, and memory that runs out: the search ends with an error the caller
// can show, never with std::terminate. Each case runs in a fresh process whose address space has
// room for a given number of further thread stacks and little else.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/background_eraser.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/string_list.h"
#include "search/folder_scan.h"
#include "search/group_file_writer.h"
#include "search/size_buckets.h"
#include "search/splitter_pool.h"
#include "support/headless_host.h"
#include "support/temp_dir.h"

using namespace klonyx;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve terabytes: no limit fits
#else
constexpr bool kSanitized = false;
#endif

constexpr int kReturned = 0;
constexpr int kThrew = 3;
constexpr int kWrongState = 4;

// Leaves the process room for `threads` more thread stacks and a few MiB of heap.
void LimitAddressSpace(std::size_t threads) {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  pthread_attr_t attributes;
  std::size_t stack = 8 << 20;
  if (::pthread_getattr_default_np(&attributes) == 0) {
    ::pthread_attr_getstacksize(&attributes, &stack);
    ::pthread_attr_destroy(&attributes);
  }
  constexpr std::size_t kHeap = 4 << 20;
  const rlimit limit{static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                         kHeap + threads * (stack + (1 << 20)),
                     RLIM_INFINITY};
  if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
}

// Runs `work` under the limit: its status, or kThrew when it threw.
int Limited(std::size_t threads, const std::function<int()>& work) {
  try {
    LimitAddressSpace(threads);
    return work();
  } catch (const std::exception&) {
    return kThrew;
  }
}

// Folders with a pair of equal files each, in buckets of their own.
void WriteTree(const TempDir& tree) {
  for (int folder = 0; folder < 24; ++folder) {
    const std::string content(static_cast<std::size_t>(folder) + 1, 'x');
    const std::string name = std::string("d").append(std::to_string(folder)).append("/f");
    tree.Write(std::string(name).append("1"), content);
    tree.Write(std::string(name).append("2"), content);
  }
}

// Each case runs in the child only, and removes what it made before the child exits.

int ScanWithFourListers(std::size_t room) {
  const TempDir tree;
  WriteTree(tree);
  return Limited(room, [&] {
    HeadlessHost host;
    host.search_subfolders = true;
    TStringList records;
    ScannedFiles files(records);
    ScanFolder(tree.Folder(), files, host, 4);
    return kReturned;
  });
}

int SplitOnFourThreads(std::size_t room) {
  const TempDir tree;
  WriteTree(tree);
  HeadlessHost host;
  host.search_subfolders = true;
  TStringList records;
  ScannedFiles files(records);
  ScanFolder(tree.Folder(), files, host, 0);
  const SizeBuckets buckets = BuildSizeBuckets(files, false, host);
  return Limited(room, [&] {
    SearchStats stats;
    ComparisonLimits limits;
    limits.threads = 4;
    SplitterPool pool(host, stats, limits, limits.threads, buckets, files);
    for (std::uint32_t bucket = 0; bucket < buckets.BucketCount(); ++bucket) {
      if (buckets.count[bucket] > 1) pool.Next();
    }
    pool.Finish();
    return kReturned;
  });
}

int SaveWithoutAThread() {
  const TempDir program;
  return Limited(0, [&] {
    GroupFileWriter writer(program.Folder());
    try {
      writer.Save({0, "source", {}, {}});
    } catch (const std::system_error&) {
      return writer.Unsaved().groups == 0 ? kThrew : kWrongState;
    }
    return kReturned;
  });
}

int EraseWithoutAThread() {
  const TempDir folder;
  folder.Write("0.dgrp", "x");
  FileKey key;
  const UniqueFd opened = OpenFolder(folder.Folder(), key);
  return Limited(0, [&] {
    BackgroundEraser eraser;
    if (!eraser.Take(opened.get(), "0.dgrp")) return kWrongState;
    eraser.EraseTaken();
    int entries = 0;
    ListFolderNames(opened.get(), [&](std::string_view, unsigned char) { ++entries; });
    return entries == 0 ? kReturned : kWrongState;
  });
}

// The address space the process has reserved, in bytes.
std::size_t ReservedBytes() {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

constexpr std::size_t kThreads = 8;
constexpr std::size_t kMiB = 1 << 20;

// Starts kThreads threads that each allocate while all are alive: kReturned when the address space
// grew by less than a heap of 64 MiB for each, kWrongState otherwise.
int AllocateOnEightThreads() {
  KeepThreadHeapsFew();
  const std::size_t before = ReservedBytes();
  std::mutex mutex;
  std::condition_variable all_in;
  std::size_t in = 0;
  std::size_t during = 0;
  std::vector<std::thread> threads;
  for (std::size_t thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&] {
      const std::unique_ptr<char[]> block(new char[1000]);
      block[0] = 1;
      std::unique_lock lock(mutex);
      if (++in == kThreads) {
        during = ReservedBytes();
        all_in.notify_all();
      }
      all_in.wait(lock, [&] { return in == kThreads; });
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Each thread's stack is a few MiB at most; a heap of its own would be 64 MiB more.
  return during - before < kThreads * 32 * kMiB ? kReturned : kWrongState;
}

class ThreadStart : public testing::Test {
 protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";
    // A fresh process, with no thread stacks cached from earlier tests to start threads on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// None, one or two of the threads start and the next does not: those that started are stopped
// and joined, and the caller gets the error.
TEST_F(ThreadStart, FolderListerThatCannotStartItsThreadsEndsTheScanWithAnError) {
  for (const std::size_t room : {0, 1, 2}) {
    EXPECT_EXIT(std::_Exit(ScanWithFourListers(room)), testing::ExitedWithCode(kThrew), "")
        << "room for " << room << " threads";
  }
}

TEST_F(ThreadStart, SplitterPoolThatCannotStartItsThreadsEndsTheSearchWithAnError) {
  for (const std::size_t room : {0, 1, 2}) {
    EXPECT_EXIT(std::_Exit(SplitOnFourThreads(room)), testing::ExitedWithCode(kThrew), "")
        << "room for " << room << " threads";
  }
}

// A writer whose thread cannot start has been handed nothing: no group waits for a save that
// will never come.
TEST_F(ThreadStart, GroupFileWriterThatCannotStartHoldsNoGroup) {
  EXPECT_EXIT(std::_Exit(SaveWithoutAThread()), testing::ExitedWithCode(kThrew), "");
}

// Erasing without a thread of its own is erasing at once, not an error after the files were
// already moved aside.
TEST_F(ThreadStart, BackgroundEraserWithoutAThreadErasesAtOnce) {
  EXPECT_EXIT(std::_Exit(EraseWithoutAThread()), testing::ExitedWithCode(kReturned), "");
}

}  // namespace

namespace {

// Under a limit on the address space the window's painting threads must still find room: the
// search's threads share two heaps instead of reserving 64 MiB each for one of their own.
TEST_F(ThreadStart, ThreadsShareTwoHeaps) {
  EXPECT_EXIT(std::_Exit(AllocateOnEightThreads()), testing::ExitedWithCode(kReturned), "");
}

}  // namespace
