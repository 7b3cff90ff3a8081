// SPDX-License-Identifier: MIT
#include "platform/file_reasons.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/batched_open.h"

namespace {

namespace fs = std::filesystem;
using klonyx::FileReason;

// Holds an exclusive lock on a file from another process for as long as it lives.
class LockedByChild {
 public:
  // Two pipes order the two processes: over the first the child sends one byte, 'y' or 'n', after
  // trying the lock, so the constructor returns only once the outcome is known. If a pipe cannot
  // be made, no child is forked and held() stays false.
  explicit LockedByChild(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const char locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &locked, 1);
      // The child must close its own copy of the write end below; otherwise its read would never
      // see the end of the pipe, and the destructor would wait for ever.
      char ignored = 0;
      ::close(release_[1]);
      (void)!::read(release_[0], &ignored, 1);  // until the parent lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    // Starts as 'n', and the parent has closed its write end, so a child that dies without a word
    // gives end of file and held_ stays false.
    char locked = 'n';
    held_ = ::read(ready[0], &locked, 1) == 1 && locked == 'y';
    ::close(ready[0]);
  }
  // Closing the last write end ends the child's read; the child then exits, which drops its lock.
  // Waiting for it means the lock is gone when the destructor returns.
  ~LockedByChild() {
    ::close(release_[1]);
    // After a failed fork child_ is -1, which waitpid would take to mean any child.
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  // A copy would close the same descriptor and wait for the same child a second time.
  LockedByChild(const LockedByChild&) = delete;
  LockedByChild& operator=(const LockedByChild&) = delete;
  bool held() const { return held_; }

 private:
  int release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool held_ = false;
};

class FileReasons : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              std::string("klonyx-reasons-").append(std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The unnamed stream is destroyed at the end of its statement, so the content is written and
  // closed before the path is returned.
  std::string Make(const std::string& name, const std::string& content) {
    std::ofstream(folder_ / name, std::ios::binary) << content;
    return At(name);
  }
  std::string At(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

TEST_F(FileReasons, EachWayAFileCannotBeReadHasItsOwnReason) {
  struct Case {
    const char* name;
    // Called only when the case's turn comes, so the locking child does not exist during the cases
    // before it.
    std::function<std::string()> make;  // the path to open
    FileReason open;
    FileReason lock;  // of the file opened, when it opens
    bool needs_ordinary_user = false;
  };
  // Outlives the call that fills it, so the lock is still held while both openers are checked.
  std::unique_ptr<LockedByChild> lock_holder;
  const std::vector<Case> cases = {
      {"a regular file", [&] { return Make("plain", "content"); }, FileReason::kNone,
       FileReason::kNone},
      {"a missing file", [&] { return At("missing"); }, FileReason::kGone, FileReason::kNone},
      {"a name below a file, not a folder", [&] { return Make("not a folder", "x") + "/below"; },
       FileReason::kGone, FileReason::kNone},
      {"a FIFO",
       [&] {
         EXPECT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
         return At("fifo");
       },
       FileReason::kNotRegular, FileReason::kNone},
      {"a folder",
       [&] {
         fs::create_directory(At("folder"));
         return At("folder");
       },
       FileReason::kNotRegular, FileReason::kNone},
      {"a file locked by another process",
       [&] {
         const std::string path = Make("locked", "held by a child");
         lock_holder = std::make_unique<LockedByChild>(path);
         EXPECT_TRUE(lock_holder->held());
         return path;
       },
       FileReason::kNone, FileReason::kLockedByAnother},
      {"an unreadable file",
       [&] {
         const std::string path = Make("unreadable", "no one may read this");
         fs::permissions(path, fs::perms::none);
         return path;
       },
       FileReason::kRefused, FileReason::kNone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_ordinary_user && ::geteuid() == 0) {
      std::printf("skipped as root (root reads any file): %s\n", c.name);
      continue;
    }
    // Ends the child of the previous case, if there was one, before the next file is made.
    lock_holder.reset();
    const std::string path = c.make();
    klonyx::OpenedFile one = klonyx::OpenRegularFile({AT_FDCWD, path});
    EXPECT_EQ(one.file.valid(), c.open == FileReason::kNone);
    EXPECT_EQ(one.reason, c.open);
    if (one.file.valid()) {
      EXPECT_GT(one.identity.inode, 0u);
      EXPECT_EQ(klonyx::LockExclusively(one.file.get()), c.lock);
    }
    // An flock belongs to the open file description, so keeping this one would make the batched
    // opener's lock conflict even within this process.
    one = {};  // its lock goes with it

    // The batched opener gives the same reasons, where the kernel offers it.
    klonyx::BatchedOpener opener;
    std::vector<klonyx::BatchedOpener::Opened> batched;
    const std::vector<klonyx::EntryName> names = {{AT_FDCWD, path}};
    if (!opener.Open(names, batched)) continue;
    ASSERT_EQ(batched.size(), 1u);
    EXPECT_EQ(batched[0].reason, c.open);
    if (batched[0].file.valid()) {
      EXPECT_EQ(klonyx::LockExclusively(batched[0].file.get()), c.lock);
    }
  }
}

// Out of descriptors, in a child whose limit is lowered and then used up.
TEST_F(FileReasons, TooManyOpenFilesIsToldApart) {
  const std::string path = Make("plain", "content");
  const pid_t child = ::fork();
  if (child == 0) {
    // The limit applies to the child alone and keeps the loop below short: dup fails once
    // descriptors 0 to 63 are all in use.
    const rlimit tight{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) ::_exit(100);
    while (::dup(STDERR_FILENO) >= 0) {
    }
    const klonyx::OpenedFile opened = klonyx::OpenRegularFile({AT_FDCWD, path});
    ::_exit(opened.file.valid() ? 101 : static_cast<int>(opened.reason));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The child's exit status carries the answer: 100 when the limit could not be set, 101 when the
  // file opened after all, otherwise the reason's number.
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(FileReason::kTooManyOpen));
}

}  // namespace
