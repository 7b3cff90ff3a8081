// SPDX-License-Identifier: MIT
#include "platform/instance_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/string_list.h"
#include "search/group_files.h"

#include "support/error_message.h"
#include "support/temp_dir.h"

using namespace klonyx;

namespace {

namespace fs = std::filesystem;

// Points XDG_RUNTIME_DIR at a fresh folder for one test.
class RuntimeFolder {
 public:
  RuntimeFolder() : saved_(Get("XDG_RUNTIME_DIR")), saved_temp_(Get("TMPDIR")) {
    ::setenv("XDG_RUNTIME_DIR", dir.Folder().c_str(), 1);
  }
  ~RuntimeFolder() {
    Restore("XDG_RUNTIME_DIR", saved_);
    Restore("TMPDIR", saved_temp_);
  }
  std::string Klonyx() const { return dir.Path("klonyx"); }

  TempDir dir;

 private:
  static std::optional<std::string> Get(const char* name) {
    const char* value = ::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> saved_;
  std::optional<std::string> saved_temp_;
};

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

TEST(InstanceFolder, IsPrivatePerInstanceAndGoesWithIt) {
  RuntimeFolder runtime;
  std::string first_path;
  {
    klonyx::InstanceFolder first;
    klonyx::InstanceFolder second;  // another window of the same process
    first_path = first.Path();
    EXPECT_EQ(first_path, runtime.Klonyx() + "/" + std::to_string(::getpid()) + "/");
    EXPECT_NE(second.Path(), first.Path());
    for (const std::string& level : {runtime.Klonyx(), first.Path(), second.Path()}) {
      EXPECT_TRUE(S_ISDIR(ModeOf(level))) << level;
      EXPECT_EQ(ModeOf(level) & 0777, 0700u) << level;
    }
    runtime.dir.Write("klonyx/" + std::to_string(::getpid()) + "/0.dgrp", "x");
    ASSERT_EQ(::symlink("/etc/passwd", (first_path + "1.dgrp").c_str()), 0);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(first_path)));
  EXPECT_TRUE(fs::exists("/etc/passwd"));
  EXPECT_TRUE(fs::is_empty(runtime.Klonyx()));
}

TEST(InstanceFolder, WithoutRuntimeFolderLivesUnderTheTemporaryFolder) {
  RuntimeFolder runtime;
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", runtime.dir.Folder().c_str(), 1);
  klonyx::InstanceFolder folder;
  EXPECT_EQ(folder.Path(), runtime.dir.Path("klonyx-" + std::to_string(::geteuid())) + "/" +
                               std::to_string(::getpid()) + "/");
}

TEST(InstanceFolder, AbandonedFoldersGoButRunningInstancesKeepTheirs) {
  RuntimeFolder runtime;
  const std::string abandoned = runtime.dir.Mkdir("klonyx/999999999");
  runtime.dir.Write("klonyx/999999999/3.dgrp", "stale");
  ASSERT_EQ(::symlink("/etc", (abandoned + "link").c_str()), 0);
  // The program stopped while its eraser was still at work.
  runtime.dir.Write("klonyx/999999999/.klonyx-erasing-1-0/4.dgrp", "being erased");
  const std::string running = runtime.dir.Mkdir("klonyx/999999998");
  ASSERT_EQ(::chmod(runtime.Klonyx().c_str(), 0700), 0);
  ASSERT_EQ(::symlink("/etc", runtime.dir.Path("klonyx/link-to-folder").c_str()), 0);

  // Another process holds the lock of its folder while this instance starts.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(running.c_str(), O_RDONLY | O_DIRECTORY);
    ::flock(fd, LOCK_EX);
    ::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  { klonyx::InstanceFolder folder; }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);

  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::is_directory(running));
  EXPECT_TRUE(fs::is_symlink(runtime.dir.Path("klonyx/link-to-folder")));
  EXPECT_TRUE(fs::exists("/etc/passwd"));
}

TEST(InstanceFolder, RefusesAFolderThatIsNotPrivate) {
  const struct {
    const char* name;
    std::function<void(const RuntimeFolder&)> spoil;
    const char* reason;
  } cases[] = {
      {"open to others",
       [](const RuntimeFolder& r) {
         fs::create_directory(r.Klonyx());
         ::chmod(r.Klonyx().c_str(), 0777);
       },
       "Permission denied"},
      {"a link to another folder",
       [](const RuntimeFolder& r) {
         ::symlink(r.dir.Mkdir("elsewhere").c_str(), r.Klonyx().c_str());
       },
       "Not a directory"},
      {"a file", [](const RuntimeFolder& r) { r.dir.Write("klonyx", ""); }, "Not a directory"},
      {"owned by another user",
       [](const RuntimeFolder& r) {
         fs::create_directory(r.Klonyx());
         ::chmod(r.Klonyx().c_str(), 0700);
         ::chown(r.Klonyx().c_str(), 65534, 65534);
       },
       "Operation not permitted"},
  };
  for (const auto& c : cases) {
    if (std::string(c.name) == "owned by another user" && ::geteuid() != 0) continue;
    RuntimeFolder runtime;
    c.spoil(runtime);
    EXPECT_EQ(MessageOf([] { klonyx::InstanceFolder folder; }),
              "Cannot create file \"" + runtime.Klonyx() + "\". " + c.reason)
        << c.name;
  }
}

// With no descriptor to spare, the first folder made cannot be opened: that reason is shown, not
// "File exists" after a thousand folders, and nothing is left behind.
TEST(InstanceFolder, WithNoDescriptorLeftSaysSoAndLeavesNothingMade) {
  RuntimeFolder runtime;
  fs::create_directory(runtime.Klonyx());
  ::chmod(runtime.Klonyx().c_str(), 0700);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Every descriptor but two taken: the temporary folder and the klonyx folder open, and then
  // the instance's own folder cannot be.
  std::vector<UniqueFd> taken;
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  for (;;) {
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) break;
    taken.push_back(std::move(fd));
  }
  taken.pop_back();
  taken.pop_back();
  const std::string message = MessageOf([] { klonyx::InstanceFolder folder; });
  taken.clear();
  ::setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_EQ(message, "Cannot create file \"" + runtime.Klonyx() + "/" + std::to_string(::getpid()) +
                         "\". " + std::strerror(EMFILE));
  EXPECT_TRUE(fs::is_empty(runtime.Klonyx()));
}

// A folder that cannot be made for any reason but its name being taken (a read-only file system;
// no right to write) is that reason, shown at once: not "File exists" after a thousand names.
TEST(InstanceFolder, FolderThatCannotBeMadeSaysWhyAtOnce) {
  RuntimeFolder runtime;
  const std::string klonyx = runtime.Klonyx();
  fs::create_directory(klonyx);
  ::chmod(klonyx.c_str(), 0700);
  int expected = EACCES;
  bool mounted = false;
  if (::geteuid() == 0) {
    // Root writes any folder whatever its mode: a read-only bind mount refuses even root.
    if (::mount(klonyx.c_str(), klonyx.c_str(), nullptr, MS_BIND, nullptr) != 0)
      GTEST_SKIP() << "bind mount refused here: " << std::strerror(errno);
    mounted = true;
    if (::mount(nullptr, klonyx.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      ::umount2(klonyx.c_str(), MNT_DETACH);
      GTEST_SKIP() << "read-only remount refused here: " << std::strerror(errno);
    }
    expected = EROFS;
  } else {
    ::chmod(klonyx.c_str(), 0500);
  }
  const std::string message = MessageOf([] { klonyx::InstanceFolder folder; });
  if (mounted) ::umount2(klonyx.c_str(), MNT_DETACH);
  ::chmod(klonyx.c_str(), 0700);

  EXPECT_EQ(message, "Cannot create file \"" + klonyx + "/" + std::to_string(::getpid()) + "\". " +
                         std::strerror(expected));
  EXPECT_TRUE(fs::is_empty(klonyx));
}

// Someone who may write the folder above swaps the instance's folder for one of theirs after it
// was made: every group file is still written, read and erased in the folder the instance holds.
TEST(InstanceFolder, GroupFilesGoToTheHeldFolderWhenItsPathIsSwapped) {
  RuntimeFolder runtime;
  klonyx::InstanceFolder instance;
  const std::string path = instance.Path();
  const std::string pid = std::to_string(::getpid());
  ASSERT_EQ(::rename(runtime.Klonyx().c_str(), runtime.dir.Path("moved").c_str()), 0);
  const std::string held = runtime.dir.Path("moved/") + pid + "/";
  const std::string impostor = runtime.dir.Mkdir("klonyx/" + pid);
  ASSERT_EQ(impostor, path);
  for (const char* name : {"1.dgrp", "2.dgrp", "3.dgrp"}) {
    runtime.dir.Write(std::string("klonyx/").append(pid).append("/").append(name), "planted");
    runtime.dir.Write(std::string("moved/").append(pid).append("/").append(name), "ours");
  }

  TStringList saved;
  saved.Add("<n>/a</n><r>1</r>");
  saved.SaveToFile(path + "0.dgrp");
  EXPECT_EQ(ReadFileBytes(held + "0.dgrp"), "<n>/a</n><r>1</r>\r\n");
  saved.SaveToFile(path + "1.dgrp");  // replaces ours, not the planted one
  EXPECT_EQ(ReadFileBytes(held + "1.dgrp"), "<n>/a</n><r>1</r>\r\n");

  TStringList loaded;
  loaded.LoadFromFile(path + "2.dgrp");
  ASSERT_EQ(loaded.Count(), 1);
  EXPECT_EQ(loaded.Get(0), "ours");

  EXPECT_TRUE(klonyx::DeleteFile(path + "3.dgrp"));
  EXPECT_FALSE(fs::exists(held + "3.dgrp"));

  // Errors still name the path as the program knows it.
  fs::create_directory(held + "4.dgrp");
  EXPECT_EQ(MessageOf([&] { saved.SaveToFile(path + "4.dgrp"); }),
            "Cannot create file \"" + path + "4.dgrp\". Is a directory");
  fs::remove(held + "4.dgrp");

  DeleteGroupFiles(path);
  EXPECT_TRUE(fs::is_empty(held));
  for (const char* name : {"1.dgrp", "2.dgrp", "3.dgrp"})
    EXPECT_EQ(ReadFileBytes(impostor + name), "planted") << name;
  EXPECT_FALSE(fs::exists(impostor + "0.dgrp"));
}

}  // namespace
