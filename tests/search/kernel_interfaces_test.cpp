// SPDX-License-Identifier: MIT
// Folders of kernel interfaces are never scanned: chosen, or reached through a link in a tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel_interfaces.h"
#include "search/folder_scan.h"
#include "search/records.h"
#include "search_run.h"

using namespace klonyx;

namespace {

// Mount points of kernel interfaces that most systems have, with a file system each of its own.
const char* const kInterfaces[] = {"/proc/",
                                   "/sys/",
                                   "/dev/pts/",
                                   "/sys/fs/cgroup/unified/",
                                   "/sys/fs/cgroup/cpu/",
                                   "/proc/sys/fs/binfmt_misc/"};

std::vector<std::string> ScanPaths(const std::string& folder, std::size_t listers) {
  HeadlessHost host;
  host.search_subfolders = true;
  TStringList list;
  ScannedFiles files(list);
  ScanFolder(folder, files, host, listers);
  std::vector<std::string> paths;
  for (const auto& record : list.Items()) paths.push_back(RecordPath(record));
  return paths;
}

bool IsFolder(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

class KernelInterfaces : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KernelInterfaces, ChosenFolderGivesNothing) {
  int tried = 0;
  for (const char* folder : kInterfaces) {
    if (!IsFolder(folder) || !OnKernelInterface(folder)) continue;
    ++tried;
    EXPECT_EQ(ScanPaths(folder, GetParam()), std::vector<std::string>()) << folder;
  }
  if (tried == 0) GTEST_SKIP() << "no kernel interface is mounted here";
}

// A folder on another device than `near`, from the usual temporary folders; none when they all
// share its device. Removed with what it holds.
class FolderOnAnotherDevice {
 public:
  explicit FolderOnAnotherDevice(const std::string& near) {
    struct stat near_info {};
    struct stat info {};
    if (::stat(near.c_str(), &near_info) != 0) return;
    for (const char* base : {"/dev/shm", "/tmp", "/var/tmp"}) {
      if (::stat(base, &info) != 0 || info.st_dev == near_info.st_dev) continue;
      std::string made = std::string(base).append("/klonyx-test-XXXXXX");
      if (::mkdtemp(made.data()) == nullptr) continue;
      path_ = made;
      return;
    }
  }
  ~FolderOnAnotherDevice() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A link to each interface, and a link to a folder on another device that is no interface: the
// mount boundary alone keeps nothing out.
TEST_P(KernelInterfaces, LinkedFolderIsNotEnteredButOtherDevicesAre) {
  TempDir tree;
  tree.Write("a", "1");
  tree.Write("sub/b", "2");
  std::vector<std::string> expected = {tree.Path("a"), tree.Path("sub/b")};
  int linked = 0;
  for (const char* folder : kInterfaces) {
    if (!IsFolder(folder) || !OnKernelInterface(folder)) continue;
    std::filesystem::create_directory_symlink(
        folder, tree.Path(std::string("sub/link").append(std::to_string(linked++))));
  }
  if (linked == 0) GTEST_SKIP() << "no kernel interface is mounted here";
  const FolderOnAnotherDevice other(tree.Folder());
  if (!other.Path().empty()) {
    std::ofstream(other.Path() + "/c") << "3";
    std::filesystem::create_directory_symlink(other.Path(), tree.Path("sub/other"));
    expected.push_back(tree.Path("sub/other/c"));
  }
  std::vector<std::string> paths = ScanPaths(tree.Folder(), GetParam());
  std::sort(paths.begin(), paths.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected);
  if (other.Path().empty()) std::cout << "no folder on another device to check against\n";
}

INSTANTIATE_TEST_SUITE_P(Listers, KernelInterfaces, ::testing::Values(0u, 3u));

// The rule by file-system type, as statfs reports it, with the numbers the kernel gives them.
TEST(KernelInterfaceTypes, EveryInterfaceAndNoFileSystemOfFiles) {
  const struct {
    const char* name;
    unsigned int type;
    bool interface;
  } kTypes[] = {
      {"proc", 0x9fa0, true},           {"sysfs", 0x62656572, true},
      {"debugfs", 0x64626720, true},    {"tracefs", 0x74726163, true},
      {"securityfs", 0x73636673, true}, {"configfs", 0x62656570, true},
      {"cgroup", 0x27e0eb, true},       {"cgroup2", 0x63677270, true},
      {"bpf", 0xcafe4a11, true},        {"pstore", 0x6165676c, true},
      {"efivarfs", 0xde5e81e4, true},   {"devpts", 0x1cd1, true},
      {"mqueue", 0x19800202, true},     {"binfmt_misc", 0x42494e4d, true},
      {"fusectl", 0x65735543, true},    {"selinuxfs", 0xf97cff8c, true},
      {"smackfs", 0x43415d53, true},    {"nsfs", 0x6e736673, true},
      {"ext4", 0xef53, false},          {"tmpfs", 0x01021994, false},
      {"xfs", 0x58465342, false},       {"btrfs", 0x9123683e, false},
      {"overlay", 0x794c7630, false},   {"fuse", 0x65735546, false},
      {"nfs", 0x6969, false},           {"vfat", 0x4d44, false},
      {"ramfs", 0x858458f6, false},
  };
  for (const auto& test : kTypes) {
    EXPECT_EQ(IsKernelInterfaceType(static_cast<long>(test.type)), test.interface) << test.name;
    // Where f_type is signed, a type with its high bit set comes sign-extended.
    EXPECT_EQ(IsKernelInterfaceType(static_cast<long>(static_cast<int>(test.type))), test.interface)
        << test.name << " sign-extended";
  }
}

// Every kernel interface this system has mounted, found by its type's name in the mount table
// (not by the rule under test), is told as one and gives no file.
TEST(KernelInterfaceTypes, EveryMountedInterfaceIsToldAndGivesNothing) {
  const std::set<std::string> kNames = {
      "proc",        "sysfs",   "debugfs", "tracefs",   "securityfs", "configfs",
      "cgroup",      "cgroup2", "bpf",     "pstore",    "efivarfs",   "devpts",
      "binfmt_misc", "fusectl", "mqueue",  "selinuxfs", "smackfs",    "nsfs"};
  std::ifstream mounts("/proc/self/mounts");
  std::string device, point, type, rest;
  int told = 0;
  while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
    // A mount point with a space or another escaped byte is left out.
    if (!kNames.contains(type) || point.find('\\') != std::string::npos) continue;
    const std::string folder = point.ends_with('/') ? point : point + "/";
    if (!IsFolder(folder.c_str())) continue;
    ++told;
    EXPECT_TRUE(OnKernelInterface(folder)) << type << " at " << folder;
    EXPECT_EQ(ScanPaths(folder, 0), std::vector<std::string>()) << type << " at " << folder;
  }
  if (told == 0) GTEST_SKIP() << "no kernel interface is mounted here";
}

}  // namespace
