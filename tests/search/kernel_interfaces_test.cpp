// SPDX-License-Identifier: MIT
// Folders of kernel interfaces are never scanned: chosen, or reached through a link in a tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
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
  ScannedFiles files;
  ScanFolder(folder, list, files, host, listers);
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

}  // namespace
