// SPDX-License-Identifier: MIT
// Whether a file's start is in the page cache, and asking for it to be fetched: on a real file,
// dropped from the cache and brought back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace {

class PageCache : public ::testing::Test {
 protected:
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Opens a file of `size` bytes just written, so its pages are in the cache.
  int Written(std::size_t size) {
    dir_.Write("file", std::string(size, 'x'));
    fd_ = ::open(dir_.Path("file").c_str(), O_RDONLY | O_CLOEXEC);
    return fd_;
  }
  // Drops the file's pages; false when its file system keeps them (a memory one).
  bool Dropped(int fd, std::size_t size) {
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return !Resident(fd, 0, size);
  }
  // The page at `offset` is in the cache, asked without reading it.
  static bool Resident(int fd, std::size_t offset, std::size_t size) {
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return false;
    const long page = ::sysconf(_SC_PAGESIZE);
    unsigned char pages[1024] = {};
    const bool asked = ::mincore(map, size, pages) == 0;
    ::munmap(map, size);
    return asked && (pages[offset / static_cast<std::size_t>(page)] & 1) != 0;
  }

  TempDir dir_;
  int fd_ = -1;
};

TEST_F(PageCache, TellsAFileInTheCacheFromOneDroppedFromIt) {
  constexpr std::size_t kSize = 64 << 10;
  const int fd = Written(kSize);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(klonyx::StartIsCached(fd));
  if (!Dropped(fd, kSize)) GTEST_SKIP() << "the temporary folder's file system keeps its pages";
  EXPECT_FALSE(klonyx::StartIsCached(fd));
  char byte = 0;
  ASSERT_EQ(::pread(fd, &byte, 1, 0), 1);  // a plain read waits for it
  EXPECT_EQ(byte, 'x');
  EXPECT_TRUE(klonyx::StartIsCached(fd));
}

TEST_F(PageCache, AnEmptyFileHasNothingToFetch) {
  const int fd = Written(0);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(klonyx::StartIsCached(fd));
}

TEST_F(PageCache, FetchingAheadBringsTheBytesAskedForIn) {
  constexpr std::size_t kSize = 256 << 10;
  const int fd = Written(kSize);
  ASSERT_GE(fd, 0);
  if (!Dropped(fd, kSize)) GTEST_SKIP() << "the temporary folder's file system keeps its pages";
  klonyx::FetchAhead(fd, kSize);
  // The fetch runs on its own, and nothing else reads the file; it is done long before this
  // gives up.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Resident(fd, kSize - 1, kSize) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(Resident(fd, kSize - 1, kSize));
}

}  // namespace
