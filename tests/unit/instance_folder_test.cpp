// SPDX-License-Identifier: MIT
#include "platform/instance_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <vector>

#include "platform/string_list.h"
#include "search/group_files.h"

#include "support/error_message.h"
#include "support/temp_dir.h"

using namespace klonyx;

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

// Points XDG_RUNTIME_DIR and TMPDIR at fresh folders of their own for one test, so that no
// fallback ever reaches the machine's.
class Locations {
 public:
  Locations() : saved_runtime_(Get("XDG_RUNTIME_DIR")), saved_temp_(Get("TMPDIR")) {
    ::setenv("XDG_RUNTIME_DIR", runtime.Folder().c_str(), 1);
    ::setenv("TMPDIR", temp.Folder().c_str(), 1);
  }
  ~Locations() {
    Restore("XDG_RUNTIME_DIR", saved_runtime_);
    Restore("TMPDIR", saved_temp_);
  }
  Locations(const Locations&) = delete;
  Locations& operator=(const Locations&) = delete;

  std::string Klonyx() const { return runtime.Path("klonyx"); }
  static std::string TemporaryName() { return "klonyx-" + std::to_string(::geteuid()); }
  static std::string Pid() { return std::to_string(::getpid()); }

  TempDir runtime;
  TempDir temp;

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
  std::optional<std::string> saved_runtime_;
  std::optional<std::string> saved_temp_;
};

// Uses lstat, so a link is reported as a link and not as the folder it points to.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

// Every entry below `root` (links not followed) with its type, mode, owner and content or target.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::string what = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + " ";
    if (S_ISLNK(info.st_mode)) {
      what += "-> " + fs::read_symlink(entry.path()).string();
    } else if (S_ISREG(info.st_mode)) {
      what += ReadFileBytes(entry.path());
    }
    entries[entry.path().lexically_relative(root).string()] = what;
  }
  return entries;
}

// Another process that holds an flock on a folder until this object goes: a running instance,
// or any program of the user's.
class LockHolder {
 public:
  explicit LockHolder(const std::string& folder) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    child_ = ::fork();
    if (child_ == 0) {
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      ::flock(fd, LOCK_EX);
      if (::write(ready[1], "x", 1) != 1) ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    char byte;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~LockHolder() {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  pid_t child_ = -1;
};

TEST(InstanceFolder, IsPrivatePerInstanceAndGoesWithIt) {
  Locations locations;
  std::string first_path;
  {
    klonyx::InstanceFolder first;
    first_path = first.Path();
    EXPECT_EQ(first_path, locations.Klonyx() + "/" + Locations::Pid() + "/");
    {
      klonyx::InstanceFolder second;  // another window of the same process
      EXPECT_NE(second.Path(), first.Path());
      for (const std::string& level : {locations.Klonyx(), first.Path(), second.Path()}) {
        EXPECT_TRUE(S_ISDIR(ModeOf(level))) << level;
        EXPECT_EQ(ModeOf(level) & 0777, 0700u) << level;
      }
      locations.runtime.Write("klonyx/" + Locations::Pid() + "/0.dgrp", "x");
      ASSERT_EQ(::symlink("/etc/passwd", (first_path + "1.dgrp").c_str()), 0);
    }
    // The first window still lives in it.
    EXPECT_TRUE(fs::is_directory(locations.Klonyx()));
    EXPECT_TRUE(fs::is_directory(first_path));
  }
  EXPECT_TRUE(fs::exists("/etc/passwd"));
  // Closing the last one leaves nothing of the program's behind.
  EXPECT_TRUE(fs::is_empty(locations.runtime.Folder()));
}

// A runtime folder that is missing, no folder, or not this user's (root with a user's
// environment, sudo -E) is not used, and nothing is made in it: the temporary folder is.
TEST(InstanceFolder, RuntimeFolderThatIsNotUsableFallsBackToTheTemporaryFolder) {
  const struct {
    const char* name;
    std::function<void(Locations&)> spoil;
  } cases[] = {
      {"unset", [](Locations&) { ::unsetenv("XDG_RUNTIME_DIR"); }},
      {"relative", [](Locations&) { ::setenv("XDG_RUNTIME_DIR", "run/user", 1); }},
      {"missing",
       [](Locations& l) { ::setenv("XDG_RUNTIME_DIR", l.runtime.Path("gone").c_str(), 1); }},
      {"a file",
       [](Locations& l) { ::setenv("XDG_RUNTIME_DIR", l.runtime.Write("file", "").c_str(), 1); }},
      {"another user's",
       [](Locations& l) {
         ASSERT_EQ(::chown(l.runtime.Folder().c_str(), kOtherUser, kOtherUser), 0);
       }},
  };
  for (const auto& c : cases) {
    if (std::string(c.name) == "another user's" && ::geteuid() != 0) {
      std::cout << "skipped: a folder of another user needs root\n";
      continue;
    }
    Locations locations;
    c.spoil(locations);
    const auto before = Snapshot(locations.runtime.Folder());
    {
      klonyx::InstanceFolder folder;
      EXPECT_EQ(folder.Path(),
                locations.temp.Path(Locations::TemporaryName()) + "/" + Locations::Pid() + "/")
          << c.name;
      EXPECT_EQ(Snapshot(locations.runtime.Folder()), before) << c.name;
    }
    EXPECT_TRUE(fs::is_empty(locations.temp.Folder())) << c.name;
  }
}

// A folder of the user's that happens to have the program's name, wherever the program looks,
// holding what a checkout holds: files, hidden folders, folders named as instance folders or as
// the program's own files, one held locked by a program of the user's, a link to another folder.
// A start, a clearing of dead instances and a close change nothing in it, byte for byte, and add
// nothing: the program takes the next name beside it. One of another user is not used either.
TEST(InstanceFolder, AFolderOfTheSameNameThatTheProgramDidNotMakeIsNeverTouched) {
  const std::string pid = Locations::Pid();
  const struct {
    const char* name;
    bool in_runtime;  // else in the temporary folder, with no runtime folder
    bool of_another_user;
    bool expected_in_runtime;     // where the instance folder goes: which location,
    const char* expected_suffix;  // and what is added to the name the program looks for there
  } cases[] = {
      {"runtime folder", true, false, true, "-2"},
      {"temporary folder", false, false, false, "-2"},
      {"runtime folder, another user's", true, true, false, ""},
      {"temporary folder, another user's", false, true, false, "-2"},
  };
  for (const auto& c : cases) {
    if (c.of_another_user && ::geteuid() != 0) {
      std::cout << "skipped: a folder of another user needs root (" << c.name << ")\n";
      continue;
    }
    Locations locations;
    if (!c.in_runtime) ::unsetenv("XDG_RUNTIME_DIR");
    const TempDir& location = c.in_runtime ? locations.runtime : locations.temp;
    const std::string name = c.in_runtime ? "klonyx" : Locations::TemporaryName();
    const std::string theirs = location.Mkdir(name);
    location.Write(name + "/README", "a checkout\n");
    location.Write(name + "/.git/HEAD", "ref: refs/heads/main\n");
    location.Write(name + "/.git/objects/ab/cdef", std::string("blob 7\0\x01\xff"
                                                               "bytes",
                                                               14));
    location.Write(name + "/12345/3.dgrp", "looks like a group file");
    location.Write(name + "/12345/notes.txt", "notes");
    location.Mkdir(name + "/999");  // empty, named as an instance folder
    location.Write(name + "/0.dgrp", "a file of theirs");
    location.Write(name + "/.klonyx-folder", "not the marker\n");
    location.Write(name + "/777/.klonyx-erasing-1-0/4.dgrp", "theirs too");
    location.Write(name + "/locked/file", "held");
    const TempDir elsewhere;
    elsewhere.Write("kept.dgrp", "behind a link");
    elsewhere.Write("other", "behind a link");
    ASSERT_EQ(::symlink(elsewhere.Folder().c_str(), (theirs + "4242").c_str()), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0700), 0);
    if (c.of_another_user) {
      for (const auto& entry : fs::recursive_directory_iterator(theirs))
        ASSERT_EQ(::lchown(entry.path().c_str(), kOtherUser, kOtherUser), 0);
      ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
    }
    const auto before = Snapshot(theirs);
    const auto behind_link = Snapshot(elsewhere.Folder());
    const std::string expected =
        c.expected_in_runtime
            ? locations.runtime.Path("klonyx" + std::string(c.expected_suffix) + "/" + pid + "/")
            : locations.temp.Path(Locations::TemporaryName() + c.expected_suffix + "/" + pid + "/");
    {
      const LockHolder holder(theirs + "locked");
      klonyx::InstanceFolder folder;
      EXPECT_EQ(folder.Path(), expected) << c.name;
      folder.ClearDeadInstances();
      EXPECT_EQ(Snapshot(theirs), before) << c.name;
    }
    EXPECT_EQ(Snapshot(theirs), before) << c.name;
    EXPECT_EQ(Snapshot(elsewhere.Folder()), behind_link) << c.name;
    // The folder the program made beside it went at the close.
    EXPECT_FALSE(fs::exists(fs::path(expected).parent_path().parent_path())) << c.name;
  }
}

// Whatever else stands under the program's name is not its folder: a file, a link to a folder of
// the program's, a folder others may write, a folder whose marker is wrong or only a link to a
// right one. Each stays as it was and the next name is used.
TEST(InstanceFolder, WhatStandsUnderTheNameIsUsedOnlyWhenItCarriesTheMarker) {
  const struct {
    const char* name;
    std::function<void(const Locations&)> make;
  } cases[] = {
      {"a file", [](const Locations& l) { l.runtime.Write("klonyx", "mine"); }},
      {"a link to a marked folder",
       [](const Locations& l) {
         l.runtime.Write("real/.klonyx-folder", "klonyx private folder 1\n");
         ::chmod(l.runtime.Path("real").c_str(), 0700);
         ::symlink(l.runtime.Path("real").c_str(), l.Klonyx().c_str());
       }},
      {"marked but open to others",
       [](const Locations& l) {
         l.runtime.Write("klonyx/.klonyx-folder", "klonyx private folder 1\n");
         ::chmod(l.Klonyx().c_str(), 0777);
       }},
      {"a wrong marker",
       [](const Locations& l) {
         l.runtime.Write("klonyx/.klonyx-folder", "klonyx private folder 2\n");
         ::chmod(l.Klonyx().c_str(), 0700);
       }},
      {"a marker that is a link to a right one",
       [](const Locations& l) {
         const std::string right = l.runtime.Write("right", "klonyx private folder 1\n");
         l.runtime.Mkdir("klonyx");
         ::chmod(l.Klonyx().c_str(), 0700);
         ::symlink(right.c_str(), (l.Klonyx() + "/.klonyx-folder").c_str());
       }},
      {"a marker that is a folder",
       [](const Locations& l) {
         l.runtime.Mkdir("klonyx/.klonyx-folder");
         ::chmod(l.Klonyx().c_str(), 0700);
       }},
  };
  for (const auto& c : cases) {
    Locations locations;
    c.make(locations);
    const auto before = Snapshot(locations.runtime.Folder());
    {
      klonyx::InstanceFolder folder;
      EXPECT_EQ(folder.Path(), locations.runtime.Path("klonyx-2/") + Locations::Pid() + "/")
          << c.name;
    }
    EXPECT_EQ(Snapshot(locations.runtime.Folder()), before) << c.name;
  }
}

// A folder the program made and marked is used again by the next start, not passed over.
TEST(InstanceFolder, TheProgramsOwnFolderIsUsedAgain) {
  Locations locations;
  klonyx::InstanceFolder first;
  klonyx::InstanceFolder second;
  EXPECT_EQ(fs::path(first.Path()).parent_path().parent_path(),
            fs::path(second.Path()).parent_path().parent_path());
  EXPECT_EQ(ReadFileBytes(locations.Klonyx() + "/.klonyx-folder"), "klonyx private folder 1\n");
}

// A dead instance's folder loses what the program leaves in it: group files (a link by that name
// too, never its target) and the eraser's folders of group files. Anything else stays, and with
// it its folder; running instances, folders named otherwise and links are not entered.
TEST(InstanceFolder, ClearingDeadInstancesRemovesOnlyTheProgramsFiles) {
  Locations locations;
  klonyx::InstanceFolder instance;
  const std::string top = locations.Klonyx() + "/";
  const TempDir& runtime = locations.runtime;
  // Dead, with only what the program leaves.
  runtime.Write("klonyx/999999999/3.dgrp", "stale");
  ASSERT_EQ(::symlink("/etc/passwd", (top + "999999999/4.dgrp").c_str()), 0);
  runtime.Write("klonyx/999999999/.klonyx-erasing-1-0/5.dgrp", "being erased");
  // Dead, with a file of someone else's among its group files, and one in an eraser's folder.
  runtime.Write("klonyx/999999998-2/3.dgrp", "stale");
  runtime.Write("klonyx/999999998-2/notes.txt", "foreign");
  runtime.Write("klonyx/999999998-2/.klonyx-erasing-1-0/5.dgrp", "being erased");
  runtime.Write("klonyx/999999998-2/.klonyx-erasing-1-1/6.dgrp", "being erased");
  runtime.Write("klonyx/999999998-2/.klonyx-erasing-1-1/kept", "foreign");
  runtime.Write("klonyx/999999998-2/sub/7.dgrp", "not ours to go into");
  // Running: another instance holds its lock.
  runtime.Write("klonyx/999999997/3.dgrp", "in use");
  // Not named as an instance folder, and a link named as one.
  runtime.Write("klonyx/notes/3.dgrp", "foreign");
  const TempDir elsewhere;
  elsewhere.Write("3.dgrp", "behind a link");
  ASSERT_EQ(::symlink(elsewhere.Folder().c_str(), (top + "999999996").c_str()), 0);
  // A dead instance's folder that is a link to a folder of group files.

  {
    const LockHolder running(top + "999999997");
    instance.ClearDeadInstances();
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(top + "999999999")));
  EXPECT_EQ(ReadFileBytes("/etc/passwd").empty(), false);
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(top + "999999998-2"))
    left.push_back(fs::relative(entry.path(), top).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{
                      "999999998-2/.klonyx-erasing-1-1", "999999998-2/.klonyx-erasing-1-1/kept",
                      "999999998-2/notes.txt", "999999998-2/sub", "999999998-2/sub/7.dgrp"}));
  EXPECT_EQ(ReadFileBytes(top + "999999998-2/notes.txt"), "foreign");
  EXPECT_EQ(ReadFileBytes(top + "999999997/3.dgrp"), "in use");
  EXPECT_EQ(ReadFileBytes(top + "notes/3.dgrp"), "foreign");
  EXPECT_TRUE(fs::is_symlink(top + "999999996"));
  EXPECT_EQ(ReadFileBytes(elsewhere.Path("3.dgrp")), "behind a link");
  EXPECT_TRUE(fs::is_directory(instance.Path()));

  // The clearing runs at start as well: the next instance clears what is dead by then.
  runtime.Write("klonyx/999999995/3.dgrp", "stale");
  { klonyx::InstanceFolder next; }
  EXPECT_FALSE(fs::exists(top + "999999995"));
}

// At a close the top folder goes when it is empty, never while another process's instance folder
// is in it, nor when the program's marker is all but something else left there.
TEST(InstanceFolder, TopFolderGoesAtCloseOnlyWhenNothingButItsMarkerIsLeft) {
  Locations locations;
  const std::string top = locations.Klonyx() + "/";
  {
    klonyx::InstanceFolder instance;
    locations.runtime.Mkdir("klonyx/999999999");
    const LockHolder running(top + "999999999");
    { klonyx::InstanceFolder closing; }
    EXPECT_TRUE(fs::is_directory(top + "999999999"));
    EXPECT_EQ(ReadFileBytes(top + ".klonyx-folder"), "klonyx private folder 1\n");
  }
  {
    klonyx::InstanceFolder instance;
    locations.runtime.Write("klonyx/a file of the user's", "kept");
  }
  EXPECT_EQ(ReadFileBytes(top + "a file of the user's"), "kept");
  EXPECT_EQ(ReadFileBytes(top + ".klonyx-folder"), "klonyx private folder 1\n");
  fs::remove(top + "a file of the user's");
  fs::remove_all(top + "999999999");
  { klonyx::InstanceFolder instance; }
  EXPECT_TRUE(fs::is_empty(locations.runtime.Folder()));
}

// Instances that start and close all at once in one top folder: one closing never removes the
// folder from under one moving in, and none of them fails to make its folder.
TEST(InstanceFolder, InstancesStartingWhileOthersCloseAllGetTheirFolder) {
  Locations locations;
  constexpr int kProcesses = 6;
  constexpr int kRounds = 300;
  std::vector<pid_t> children;
  for (int process = 0; process < kProcesses; ++process) {
    const pid_t child = ::fork();
    if (child == 0) {
      int failures = 0;
      for (int round = 0; round < kRounds; ++round) {
        try {
          klonyx::InstanceFolder folder;
          if (!folder.Path().starts_with(locations.Klonyx() + "/")) ++failures;
        } catch (const klonyx::Exception&) {
          ++failures;
        }
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  int failed = 0;
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(fs::is_empty(locations.runtime.Folder()));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer checks an object's type through a pipe of its own: two descriptors it must have.
constexpr int kKeptForTheSanitizer = 2;
#else
constexpr int kKeptForTheSanitizer = 0;
#endif

// With too few descriptors, a start fails with that reason wherever it runs out, and leaves
// nothing made; given enough it starts.
TEST(InstanceFolder, WithNoDescriptorLeftSaysSoAndLeavesNothingMade) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  bool failed_once = false;
  bool started = false;
  for (int spare = 0; spare < 12 && !started; ++spare) {
    Locations locations;
    std::vector<UniqueFd> taken;
    rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (;;) {
      UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      if (!fd.valid()) break;
      taken.push_back(std::move(fd));
    }
    for (int i = 0; i < spare + kKeptForTheSanitizer; ++i) taken.pop_back();
    const std::string message = MessageOf([] { klonyx::InstanceFolder folder; });
    taken.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved);

    if (message == "(no exception)") {
      started = true;
    } else {
      failed_once = true;
      EXPECT_TRUE(message.starts_with("Cannot create file \"" + locations.runtime.Folder()))
          << message;
      EXPECT_TRUE(message.ends_with(std::string("\". ") + std::strerror(EMFILE))) << message;
    }
    EXPECT_TRUE(fs::is_empty(locations.runtime.Folder())) << spare << " spare";
    EXPECT_TRUE(fs::is_empty(locations.temp.Folder())) << spare << " spare";
  }
  EXPECT_TRUE(failed_once);
  EXPECT_TRUE(started);
}

// A folder that cannot be made for any reason but its name being taken (a read-only file system;
// no right to write) is that reason, shown at once: not "File exists" after a hundred names.
TEST(InstanceFolder, FolderThatCannotBeMadeSaysWhyAtOnce) {
  Locations locations;
  const std::string runtime = locations.runtime.Folder();
  int expected = EACCES;
  bool mounted = false;
  if (::geteuid() == 0) {
    // Root writes any folder whatever its mode: a read-only bind mount refuses even root.
    if (::mount(runtime.c_str(), runtime.c_str(), nullptr, MS_BIND, nullptr) != 0)
      GTEST_SKIP() << "bind mount refused here: " << std::strerror(errno);
    mounted = true;
    if (::mount(nullptr, runtime.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
        0) {
      ::umount2(runtime.c_str(), MNT_DETACH);
      GTEST_SKIP() << "read-only remount refused here: " << std::strerror(errno);
    }
    expected = EROFS;
  } else {
    ::chmod(runtime.c_str(), 0500);
  }
  const std::string message = MessageOf([] { klonyx::InstanceFolder folder; });
  if (mounted) ::umount2(runtime.c_str(), MNT_DETACH);
  ::chmod(runtime.c_str(), 0700);

  EXPECT_EQ(message,
            "Cannot create file \"" + locations.Klonyx() + "\". " + std::strerror(expected));
  EXPECT_TRUE(fs::is_empty(runtime));
}

// Someone who may write the folder above swaps the instance's folder for one of theirs after it
// was made: every group file is still written, read and erased in the folder the instance holds.
TEST(InstanceFolder, GroupFilesGoToTheHeldFolderWhenItsPathIsSwapped) {
  Locations runtime;
  klonyx::InstanceFolder instance;
  const std::string path = instance.Path();
  const std::string pid = std::to_string(::getpid());
  ASSERT_EQ(::rename(runtime.Klonyx().c_str(), runtime.runtime.Path("moved").c_str()), 0);
  const std::string held = runtime.runtime.Path("moved/") + pid + "/";
  const std::string impostor = runtime.runtime.Mkdir("klonyx/" + pid);
  ASSERT_EQ(impostor, path);
  for (const char* name : {"1.dgrp", "2.dgrp", "3.dgrp"}) {
    runtime.runtime.Write(std::string("klonyx/").append(pid).append("/").append(name), "planted");
    runtime.runtime.Write(std::string("moved/").append(pid).append("/").append(name), "ours");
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
