// SPDX-License-Identifier: MIT
// FileSource on real files: why each open, reopen and lock fails, and the identity check that ends
// every way of reading, made after the seam that runs right after each read.
#include "search/file_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/headless_host.h"
#include "support/temp_dir.h"

using namespace klonyx;

namespace {

// Sets a time on `path` that no write gave it: its bytes stay, only its identity changes.
void Touch(const std::string& path) {
  // The counter lives across calls, so each call sets a time one second later than the last,
  // 1000000 and then 1000001. A file touched twice never keeps the time it had.
  static long seconds = 1000000;
  const timespec time = {seconds++, 0};
  const timespec times[2] = {time, time};
  // A failed assertion returns from this function only, and the calling test runs on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A bucket of the files at `paths`, opened through one FileSource.
class Bucket {
 public:
  explicit Bucket(std::vector<std::string> paths, std::function<void(int)> after_each_read = {})
      : paths_(std::move(paths)),
        after_each_read_(std::move(after_each_read)),
        files_(host_, stats_, nullptr, 16, after_each_read_),
        name_of_([this](std::size_t at) {
          // The lambda reads paths_ through this, so a Bucket must stay where it was built; a copy
          // would still look into the old object.
          return EntryName{AT_FDCWD, paths_[at]};
        }),
        member_of_(paths_.size(), -1) {
    // One verdict per path, sized before Start gets them. A record number is the same index into
    // paths_, member_of_ and verdicts_.
    verdicts_.Assign(paths_.size());
    files_.Start(name_of_, verdicts_);
  }

  // The member opened for the record, or -1; why it failed is then in its verdict.
  std::int32_t Open(std::uint32_t record) {
    return files_.OpenMember(record, member_of_, by_inode_);
  }
  // Tells of a failed Open only. What goes wrong later, in Lock, Reopen, Read or Close, is read
  // from the member's own why.
  PassedOver WhyNotOpened(std::uint32_t record) const { return verdicts_[record].why; }
  FileSource& Files() { return files_; }
  // The member must not be negative: -1 would turn into 4294967295 here, so tests assert on the
  // result of Open first.
  Member& operator[](std::int32_t member) { return files_[static_cast<std::uint32_t>(member)]; }

 private:
  std::vector<std::string> paths_;
  std::function<void(int)> after_each_read_;
  HeadlessHost host_;
  SearchStats stats_;
  // Built from host_, stats_ and after_each_read_, so it has to stay declared below them: members
  // are initialized in declaration order.
  FileSource files_;
  NameOf name_of_;
  ContentVerdicts verdicts_;
  std::vector<std::int32_t> member_of_;
  InodeIndex by_inode_;
};

class FileSourceTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(FileSourceTest, OpeningTellsWhyAFileCannotBeRead) {
  const std::string fifo = dir_.Path("fifo");
  // Nobody writes to this FIFO, so an open that waited for a writer would hang the test instead of
  // failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string unreadable = dir_.Write("unreadable", "abc");
  ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
  struct Case {
    const char* what;
    std::string path;
    PassedOver why;
  };
  std::vector<Case> cases = {
      {"gone", dir_.Path("never-written"), PassedOver::kGone},
      {"a FIFO", fifo, PassedOver::kSpecial},
      {"a folder", dir_.Mkdir("folder"), PassedOver::kSpecial},
  };
  // Mode 0 does not stop root, so the case is added for other users only.
  if (::geteuid() != 0) cases.push_back({"unreadable", unreadable, PassedOver::kUnreadable});
  for (const Case& c : cases) {
    Bucket bucket({c.path});
    EXPECT_LT(bucket.Open(0), 0) << c.what;
    EXPECT_EQ(bucket.WhyNotOpened(0), c.why) << c.what;
  }
  if (::geteuid() == 0) std::printf("unreadable file left out: root reads every file\n");
}

TEST_F(FileSourceTest, ALockHeldElsewhereLeavesTheFileOutAsLocked) {
  const std::string path = dir_.Write("held", "abc");
  // A flock lock belongs to the open file description, so this second open conflicts with the
  // bucket's even within one process.
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  Bucket bucket({path});
  // The lock is advisory and does not hinder opening; the conflict shows up only in Lock.
  const std::int32_t member = bucket.Open(0);
  ASSERT_GE(member, 0);
  EXPECT_FALSE(bucket.Files().Lock(bucket[member]));
  EXPECT_EQ(bucket[member].why, PassedOver::kLocked);
  ::close(other);
  // Let go, the file is held by us.
  Bucket again({path});
  // The first bucket is still alive, but its failed attempt left it no lock that could stand in
  // the way.
  const std::int32_t next = again.Open(0);
  ASSERT_GE(next, 0);
  EXPECT_TRUE(again.Files().Lock(again[next]));
}

TEST_F(FileSourceTest, ReopeningOnlyGivesBackTheFileFirstOpened) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
    // kNone stands for a reopen that has to succeed; any other value is the reason expected with a
    // failure.
    PassedOver why;
  };
  const std::vector<Case> cases = {
      {"left as it was", [](const std::string&) {}, PassedOver::kNone},
      {"touched", [](const std::string& path) { Touch(path); }, PassedOver::kChanged},
      {"grown",
       [](const std::string& path) {
         const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         ASSERT_EQ(::write(file, "d", 1), 1);
         ::close(file);
       },
       PassedOver::kChanged},
      {"replaced by another file",
       [this](const std::string& path) {
         // The new file has the same three bytes and the same path, so neither size nor content
         // can give the swap away.
         const std::string other = dir_.Write("other", "abc");
         ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
       },
       PassedOver::kChanged},
      {"gone", [](const std::string& path) { ::unlink(path.c_str()); }, PassedOver::kGone},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.Write("file", "abc");
    Bucket bucket({path});
    const std::int32_t member = bucket.Open(0);
    ASSERT_GE(member, 0) << c.what;
    // Closed before the change, so that the member has to find its file again by path.
    bucket.Files().Close(bucket[member]);
    c.change(path);
    EXPECT_EQ(bucket.Files().Reopen(bucket[member], true), c.why == PassedOver::kNone) << c.what;
    EXPECT_EQ(bucket[member].why, c.why) << c.what;
  }
}

// Each read runs the seam and then, as the member is closed, the identity check: a file changed
// in that seam is caught, by either way of reading, and one read and left alone is not.
TEST_F(FileSourceTest, AChangeRightAfterAnyReadIsCaughtAsTheFileIsClosed) {
  enum class Read { kOne, kTogether };
  for (const Read way : {Read::kOne, Read::kTogether}) {
    for (const bool change : {false, true}) {
      const std::string path = dir_.Write("read", std::string(100, 'x'));
      const std::string context = std::string(way == Read::kOne ? "one read" : "reads together") +
                                  (change ? ", touched" : ", left alone");
      int seen = 0;
      // The seam captures seen, change and path by reference; all three are declared before the
      // bucket and so outlive it.
      Bucket bucket({path}, [&](int) {
        ++seen;
        if (change) Touch(path);
      });
      const std::int32_t member = bucket.Open(0);
      ASSERT_GE(member, 0);
      char buffer[64];
      if (way == Read::kOne) {
        // The file has 100 bytes and the buffer 64, so a read from offset 0 fills the buffer,
        // touched or not.
        EXPECT_EQ(bucket.Files().Read(bucket[member], buffer, sizeof buffer, 0), 64) << context;
      } else {
        std::vector<Reading> readings;
        const std::uint32_t members[] = {static_cast<std::uint32_t>(member)};
        bucket.Files().ReadTogether(members, 0, sizeof buffer, buffer, readings);
        ASSERT_EQ(readings.size(), 1u) << context;
        EXPECT_EQ(readings[0].size, 64) << context;
      }
      // Exactly one run shows that the seam was reached, without which the untouched and touched
      // rounds would not differ.
      EXPECT_EQ(seen, 1) << context;
      bucket.Files().Close(bucket[member]);
      EXPECT_EQ(bucket[member].why, change ? PassedOver::kChanged : PassedOver::kNone) << context;
    }
  }
}

TEST_F(FileSourceTest, AFileServingBytesPastItsSizeMatchesNothing) {
  const std::string path = dir_.Write("grows", std::string(10, 'x'));
  Bucket bucket({path}, [&](int) {});
  const std::int32_t member = bucket.Open(0);
  ASSERT_GE(member, 0);
  // Appended after Open, the file goes from 10 bytes to 14 while the member is held.
  const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_EQ(::write(file, "more", 4), 4);
  ::close(file);
  char buffer[64];
  // The buffer has to be larger than the first 10 bytes, or the read could not meet the added
  // ones. The verdict comes from the read itself, before any Close.
  EXPECT_EQ(bucket.Files().Read(bucket[member], buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(bucket[member].why, PassedOver::kUnknownSize);
}

}  // namespace
