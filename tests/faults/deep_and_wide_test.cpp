// SPDX-License-Identifier: MIT
// Trees at the file system's limits: paths longer than PATH_MAX, and one folder of 100,000 files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "fault_search.h"
#include "search/folder_scan.h"

namespace {

// Writes `content` into a new file `name` of the folder open as `folder_fd`.
void WriteAt(int folder_fd, const std::string& name, const std::string& content) {
  klonyx::UniqueFd file(::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  ASSERT_TRUE(file.valid()) << name;
  ASSERT_TRUE(klonyx::WriteAll(file.get(), content));
}

// Folders with 250-byte names, each inside the one before, made step by step relative to their
// parent until the path is well beyond PATH_MAX. Each folder holds a file "f" and a file with a
// 200-byte name, all of one content. Removed from the bottom up through the same relative steps,
// since nothing can reach the deepest ones by path.
class DeepChain {
 public:
  static constexpr size_t kNameLength = 250;
  static constexpr size_t kLongFileNameLength = 200;

  DeepChain(const std::string& root, const std::string& content) {
    folders_.push_back(root);
    fds_.emplace_back(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (folders_.back().size() < PATH_MAX + 2 * kNameLength) {
      const int parent = fds_.back().get();
      EXPECT_EQ(::mkdirat(parent, FolderName().c_str(), 0755), 0);
      fds_.emplace_back(::openat(parent, FolderName().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      EXPECT_TRUE(fds_.back().valid());
      folders_.push_back(folders_.back() + FolderName() + "/");
      WriteAt(fds_.back().get(), "f", content);
      WriteAt(fds_.back().get(), LongFileName(), content);
    }
  }
  ~DeepChain() {
    for (size_t level = fds_.size() - 1; level > 0; --level) {
      ::unlinkat(fds_[level].get(), "f", 0);
      ::unlinkat(fds_[level].get(), LongFileName().c_str(), 0);
      fds_[level].reset();
      ::unlinkat(fds_[level - 1].get(), FolderName().c_str(), AT_REMOVEDIR);
    }
  }

  // Every file of the chain by full path, however long.
  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (size_t level = 1; level < folders_.size(); ++level) {
      files.insert(folders_[level] + "f");
      files.insert(folders_[level] + LongFileName());
    }
    return files;
  }

 private:
  static std::string FolderName() { return std::string(kNameLength, 'd'); }
  static std::string LongFileName() { return std::string(kLongFileNameLength, 'g'); }

  std::vector<std::string> folders_;  // full paths, ending in '/'
  std::vector<klonyx::UniqueFd> fds_;
};

// A path the system calls accept: PATH_MAX counts the terminating NUL.
bool FitsPathMax(const std::string& path) {
  return path.size() < PATH_MAX;
}

TEST(DeepPaths, FilesBeyondPathMaxArePassedOverAndTheRestGroup) {
  FaultSearch search;
  const std::string content = "the same content in every file";
  const std::string top_file = search.tree.Write("f", content);
  DeepChain chain(search.tree.Folder(), content);

  std::set<std::string> reachable{top_file};
  std::set<std::string> unreachable;
  for (const std::string& file : chain.Files()) {
    (FitsPathMax(file) ? reachable : unreachable).insert(file);
  }
  // Some files of a folder that can still be listed are too long to open.
  ASSERT_FALSE(unreachable.empty());

  klonyx::TStringList listed;
  ScanFolder(search.tree.Folder(), listed, search.host);
  std::set<std::string> listed_paths;
  for (const std::string& record : listed.Items()) listed_paths.insert(RecordPath(record));
  for (const std::string& file : reachable) EXPECT_TRUE(listed_paths.contains(file)) << file.size();
  for (const std::string& path : listed_paths) {
    EXPECT_TRUE(reachable.contains(path) || unreachable.contains(path)) << path.size();
  }

  search.Run();
  ASSERT_EQ(search.GroupCount(), 1);
  EXPECT_EQ(search.GroupPaths(0), reachable);

  EXPECT_EQ(search.EraseGroup(0), static_cast<int>(reachable.size()) - 1);
  for (const std::string& file : reachable) {
    EXPECT_EQ(Exists(file), file == search.SourcePath(0)) << file.size();
  }
}

TEST(WideFolder, HundredThousandEntriesAreScannedAndGrouped) {
  constexpr int kEntries = 100'000;
  FaultSearch search;
  const klonyx::UniqueFd folder(::open(search.tree.Folder().c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(folder.valid());
  // Every hundredth file copies the one before it; all others are unique, most of equal size.
  std::set<std::set<std::string>> expected_groups;
  for (int entry = 0; entry < kEntries; ++entry) {
    const bool copy = entry % 100 == 1;
    WriteAt(folder.get(), "e" + std::to_string(entry),
            "entry " + std::to_string(copy ? entry - 1 : entry));
    if (copy) {
      expected_groups.insert({search.tree.Path("e" + std::to_string(entry - 1)),
                              search.tree.Path("e" + std::to_string(entry))});
    }
  }

  search.Run();

  EXPECT_EQ(search.host.progress_max, kEntries);
  EXPECT_EQ(search.host.progress_steps, kEntries - 1);
  std::set<std::set<std::string>> groups;
  for (int group = 0; group < search.GroupCount(); ++group) groups.insert(search.GroupPaths(group));
  EXPECT_EQ(groups, expected_groups);

  // Removed here name by name: far quicker than the general clean-up of the temporary folder.
  for (int entry = 0; entry < kEntries; ++entry) {
    ::unlinkat(folder.get(), ("e" + std::to_string(entry)).c_str(), 0);
  }
}

}  // namespace
