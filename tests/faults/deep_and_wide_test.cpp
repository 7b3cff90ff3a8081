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

using namespace klonyx;

namespace {

// Writes `content` into a new file `name` of the folder open as `folder_fd`.
void WriteAt(int folder_fd, const std::string& name, const std::string& content) {
  klonyx::UniqueFd file(::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  ASSERT_TRUE(file.valid()) << name;
  ASSERT_TRUE(klonyx::WriteAll(file.get(), content));
}

// Folders of one name length, each inside the one before, made step by step relative to their
// parent until the path is well beyond PATH_MAX. Every `file_every`-th folder holds a file "f"
// and a file with a 200-byte name, all of one content. Only the deepest folder is held open; the
// chain is removed from the bottom up through "..", since nothing reaches its end by path.
class DeepChain {
 public:
  static constexpr size_t kLongFileNameLength = 200;

  DeepChain(const std::string& root, size_t name_length, size_t file_every,
            const std::string& content)
      : name_(name_length, 'd') {
    deepest_.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string folder = root;
    for (size_t level = 1; folder.size() < PATH_MAX + 2 * kLongFileNameLength; ++level) {
      if (::mkdirat(deepest_.get(), name_.c_str(), 0755) != 0) break;
      deepest_.reset(::openat(deepest_.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!deepest_.valid()) break;
      ++levels_;
      folder += name_ + "/";
      has_files_.push_back(level % file_every == 0);
      if (!has_files_.back()) continue;
      WriteAt(deepest_.get(), "f", content);
      WriteAt(deepest_.get(), LongFileName(), content);
      files_.insert(folder + "f");
      files_.insert(folder + LongFileName());
    }
    EXPECT_GT(folder.size(), PATH_MAX + kLongFileNameLength);
  }
  ~DeepChain() {
    for (; levels_ > 0; --levels_) {
      if (has_files_[levels_ - 1]) {
        ::unlinkat(deepest_.get(), "f", 0);
        ::unlinkat(deepest_.get(), LongFileName().c_str(), 0);
      }
      deepest_.reset(::openat(deepest_.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ::unlinkat(deepest_.get(), name_.c_str(), AT_REMOVEDIR);
    }
  }

  // Every file of the chain by full path, however long.
  const std::set<std::string>& Files() const { return files_; }

 private:
  static std::string LongFileName() { return std::string(kLongFileNameLength, 'g'); }

  const std::string name_;
  klonyx::UniqueFd deepest_;
  size_t levels_ = 0;
  std::vector<bool> has_files_;  // per level
  std::set<std::string> files_;
};

// A path the system calls accept: PATH_MAX counts the terminating NUL.
bool FitsPathMax(const std::string& path) {
  return path.size() < PATH_MAX;
}

TEST(DeepPaths, FilesBeyondPathMaxArePassedOverAndTheRestGroup) {
  struct {
    size_t name_length;
    size_t file_every;
  } cases[] = {
      {250, 1},  // few levels of the longest names
      {1, 64},   // two thousand levels: the scan must not run out of stack
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name_length);
    FaultSearch search;
    const std::string content = "the same content in every file";
    const std::string top_file = search.tree.Write("f", content);
    const DeepChain chain(search.tree.Folder(), c.name_length, c.file_every, content);

    std::set<std::string> reachable{top_file};
    std::set<std::string> unreachable;
    for (const std::string& file : chain.Files()) {
      (FitsPathMax(file) ? reachable : unreachable).insert(file);
    }
    // Some files of a folder that can still be listed are too long to open.
    ASSERT_FALSE(unreachable.empty());

    klonyx::TStringList listed;
    ScannedFiles files(listed);
    ScanFolder(search.tree.Folder(), files, search.host);
    std::set<std::string> listed_paths;
    for (const std::string_view record : listed.Items()) listed_paths.insert(RecordPath(record));
    for (const std::string& file : reachable)
      EXPECT_TRUE(listed_paths.contains(file)) << file.size();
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
}

// "e" and the entry's number, built by appending: g++ 12 warns wrongly (-Wrestrict) about
// "e" + std::to_string(n) at -O3.
std::string EntryName(int entry) {
  std::string name = "e";
  name += std::to_string(entry);
  return name;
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
    WriteAt(folder.get(), EntryName(entry), EntryName(copy ? entry - 1 : entry));
    if (copy) {
      expected_groups.insert(
          {search.tree.Path(EntryName(entry - 1)), search.tree.Path(EntryName(entry))});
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
    ::unlinkat(folder.get(), EntryName(entry).c_str(), 0);
  }
}

}  // namespace
