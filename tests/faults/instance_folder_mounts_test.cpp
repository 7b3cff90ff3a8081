// SPDX-License-Identifier: MIT
// The instance folder where the runtime folder is a FUSE file system, which cannot rename without
// replacing (renameat2 with RENAME_NOREPLACE fails with EINVAL there).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "mounts.h"
#include "platform/instance_folder.h"
#include "support/error_message.h"
#include "support/temp_dir.h"

namespace klonyx {
namespace {

// Sets an environment variable for one scope, and puts back what it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) saved_ = old;
    had_ = ::getenv(name) != nullptr;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (had_) {
      ::setenv(name_, saved_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::string saved_;
  bool had_ = false;
};

TEST(InstanceFolderOnFuse, IsMadeMarkedSharedAndRemovedAllTheSame) {
  const TempDir dir;
  const std::string branch = dir.Mkdir("branch");
  const std::string runtime = dir.Mkdir("runtime");
  const Mount mount({"mergerfs", branch, runtime}, runtime);
  if (!mount.mounted()) GTEST_SKIP() << mount.refusal();
  const ScopedVariable runtime_folder("XDG_RUNTIME_DIR", runtime);
  const ScopedVariable temporary_folder("TMPDIR", dir.Mkdir("temp"));
  const std::string top = runtime + "klonyx/";
  const std::string pid = std::to_string(::getpid());
  std::string message = MessageOf([&] {
    const InstanceFolder first;
    const InstanceFolder second;
    EXPECT_EQ(first.Path(), top + pid + "/");
    EXPECT_EQ(second.Path(), top + pid + "-1/");
    EXPECT_EQ(ReadFileBytes(top + ".klonyx-folder"), "klonyx private folder 1\n");
  });
  EXPECT_EQ(message, "(no exception)");
  EXPECT_TRUE(std::filesystem::is_empty(runtime));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path("temp")));
}

}  // namespace
}  // namespace klonyx
