// SPDX-License-Identifier: MIT
// Real files seen again through a view (an overlay, mergerfs, unionfs-fuse) that numbers them its
// own way: a search over a folder and its view, and the deletion of every duplicate found, must
// keep every real file.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fault_search.h"
#include "mounts.h"
#include "platform/paths.h"

using namespace klonyx;

namespace {

// A tree with real folders and a view of them, both searched; what the view needs that is not
// searched (work folders, a file system of its own) lies outside.
struct ViewedTree {
  FaultSearch search;
  TempDir outside;
  std::vector<std::string> real_folders;  // each ending in '/'
  std::string view;                       // the view's mount point, ending in '/'
  // A file of a real folder and the view's name for it, each holding the file's content.
  std::string real_file;
  std::string viewed_file;
  std::vector<std::unique_ptr<Mount>> mounts;  // undone last made first

  ~ViewedTree() {
    while (!mounts.empty()) mounts.pop_back();
  }

  // Files of unique content of one size, so they are read and compared, and one true pair.
  void WriteFiles(const std::string& folder) const {
    for (const char* name : {"a", "b", "c", "d"})
      search.tree.Write(folder + name, "unique " + std::string(name));
    search.tree.Write(folder + "pair1", "pair");
    search.tree.Write(folder + "pair2", "pair");
  }
  // Mounts; false (with the reason in `refusal`) when the system refuses.
  bool Add(std::unique_ptr<Mount> mount, std::string& refusal) {
    refusal = mount->refusal();
    const bool mounted = mount->mounted();
    if (mounted) mounts.push_back(std::move(mount));
    return mounted;
  }
};

// A read-write overlay whose file "a" was edited through the view: the view shows the lower
// file's inode for the copy the upper folder holds.
std::string ReadWriteOverlayAfterAnEdit(ViewedTree& tree) {
  tree.WriteFiles("lower/");
  tree.real_folders = {tree.search.tree.Path("lower/"), tree.search.tree.Mkdir("upper")};
  tree.view = tree.search.tree.Mkdir("merged");
  std::string refusal;
  if (!tree.Add(std::make_unique<Mount>("overlay", tree.view, "overlay", 0,
                                        "lowerdir=" + tree.search.tree.Path("lower") +
                                            ",upperdir=" + tree.search.tree.Path("upper") +
                                            ",workdir=" + tree.outside.Mkdir("work")),
                refusal))
    return refusal;
  std::ofstream(tree.view + "a", std::ios::app) << " edited";
  tree.real_file = tree.search.tree.Path("upper/a");
  tree.viewed_file = tree.view + "a";
  return {};
}

// An overlay with xino=on over layers on two file systems: it shows each lower file under 2^63
// (or 2^62) plus its inode.
std::string OverlayWithXino(ViewedTree& tree) {
  tree.WriteFiles("lower/");
  tree.real_folders = {tree.search.tree.Path("lower/")};
  tree.view = tree.search.tree.Mkdir("merged");
  const std::string layers = tree.outside.Mkdir("layers");
  std::string refusal;
  if (!tree.Add(std::make_unique<Mount>("tmpfs", layers, "tmpfs", 0), refusal)) return refusal;
  ::mkdir((layers + "upper").c_str(), 0755);
  ::mkdir((layers + "work").c_str(), 0755);
  if (!tree.Add(std::make_unique<Mount>("overlay", tree.view, "overlay", 0,
                                        "lowerdir=" + tree.search.tree.Path("lower") +
                                            ",upperdir=" + layers + "upper,workdir=" + layers +
                                            "work,xino=on"),
                refusal))
    return refusal;
  tree.real_file = tree.search.tree.Path("lower/a");
  tree.viewed_file = tree.view + "a";
  return {};
}

// A FUSE union of one real folder, "disk1", mounted as "pool" by `program`, which is given the
// folder followed by `branch_options`.
std::string FuseUnion(ViewedTree& tree, const std::string& program,
                      const std::string& branch_options) {
  tree.WriteFiles("disk1/");
  const std::string disk = tree.search.tree.Path("disk1");
  tree.real_folders = {disk + "/"};
  tree.view = tree.search.tree.Mkdir("pool");
  std::string refusal;
  if (!tree.Add(std::make_unique<Mount>(
                    std::vector<std::string>{program, disk + branch_options, tree.view}, tree.view),
                refusal))
    return refusal;
  tree.real_file = disk + "/a";
  tree.viewed_file = tree.view + "a";
  return {};
}

// mergerfs numbers the files it shows itself (by default from a hash of their paths).
std::string Mergerfs(ViewedTree& tree) {
  return FuseUnion(tree, "mergerfs", "");
}
// unionfs-fuse shows the numbers FUSE gives out, one after another.
std::string UnionfsFuse(ViewedTree& tree) {
  return FuseUnion(tree, "unionfs-fuse", "=RW");
}

struct ViewKind {
  const char* name;
  std::string (*make)(ViewedTree& tree);  // empty, or why the system refused
};
void PrintTo(const ViewKind& kind, std::ostream* out) {
  *out << kind.name;
}

class RealFilesAndTheirView : public testing::TestWithParam<ViewKind> {};

// The content of every file below `folder`, by path.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const std::string& path : FilesBelow(folder)) contents[path] = ReadFileBytes(path);
  return contents;
}

bool IsPair(const std::string& path) {
  return ExtractFileName(path).starts_with("pair");
}

TEST_P(RealFilesAndTheirView, DeletingEveryDuplicateKeepsEveryRealFile) {
  ViewedTree tree;
  if (const std::string refusal = GetParam().make(tree); !refusal.empty()) GTEST_SKIP() << refusal;
  std::map<std::string, std::string> real;
  for (const std::string& folder : tree.real_folders) real.merge(Contents(folder));
  std::map<std::string, std::string> viewed = Contents(tree.view);
  ASSERT_EQ(viewed.size(), 6u);
  ASSERT_EQ(ReadFileBytes(tree.real_file), ReadFileBytes(tree.viewed_file));

  tree.search.Run();
  ASSERT_GE(tree.search.GroupCount(), 1);  // the true pair, at least
  for (int group = 0; group < tree.search.GroupCount(); ++group) {
    int in_view = 0;
    const std::set<std::string> paths = tree.search.GroupPaths(group);
    for (const std::string& path : paths) in_view += path.starts_with(tree.view) ? 1 : 0;
    EXPECT_TRUE(in_view == 0 || in_view == static_cast<int>(paths.size()))
        << "a view's file and a real file paired in group " << group;
  }
  int erased = 0;
  for (int group = 0; group < tree.search.GroupCount(); ++group)
    erased += tree.search.EraseGroup(group);
  EXPECT_GE(erased, 1);

  // Every file of unique content is still there, under its real name and in the view; of the
  // true pair, one stays in each.
  for (const auto* files : {&real, &viewed}) {
    int pairs_left = 0;
    for (const auto& [path, content] : *files) {
      if (IsPair(path)) {
        pairs_left += Exists(path) ? 1 : 0;
      } else {
        EXPECT_EQ(ReadFileBytes(path), content) << path;
      }
    }
    EXPECT_GE(pairs_left, 1);
  }
}

// Even as one group, a real file and the view's name for it are never erased for each other.
TEST_P(RealFilesAndTheirView, ARealFileIsNeverErasedForItsView) {
  ViewedTree tree;
  if (const std::string refusal = GetParam().make(tree); !refusal.empty()) GTEST_SKIP() << refusal;
  const std::string content = ReadFileBytes(tree.real_file);
  ComparedFiles compared;
  for (const std::string& path : {tree.real_file, tree.viewed_file}) {
    ASSERT_NE(IdentityAsSearched(path).inode, 0u) << path;
    FileIdentity folder;
    ASSERT_TRUE(StatPath(ExtractFilePath(path), folder));
    compared.Remember(path, IdentityAsSearched(path), folder.Key(), 0);
  }
  EXPECT_EQ(compared.Erase(tree.real_file, tree.viewed_file).kind,
            EraseOutcome::Kind::kNotCompared);
  EXPECT_EQ(compared.Erase(tree.viewed_file, tree.real_file).kind,
            EraseOutcome::Kind::kNotCompared);
  EXPECT_EQ(ReadFileBytes(tree.real_file), content);
  EXPECT_EQ(ReadFileBytes(tree.viewed_file), content);
}

// The view's true pair is a group of its own: each of its names may be the real pair's file of the
// same name, so the two sides are never paired, yet the view's two names are two files.
TEST_P(RealFilesAndTheirView, TheViewsPairIsFoundBesideTheRealPair) {
  ViewedTree tree;
  if (const std::string refusal = GetParam().make(tree); !refusal.empty()) GTEST_SKIP() << refusal;
  tree.search.Run();
  std::set<std::set<std::string>> groups;
  for (int group = 0; group < tree.search.GroupCount(); ++group)
    groups.insert(tree.search.GroupPaths(group));
  const std::string& real = tree.real_folders.front();
  EXPECT_EQ(groups, (std::set<std::set<std::string>>{{real + "pair1", real + "pair2"},
                                                     {tree.view + "pair1", tree.view + "pair2"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Views, RealFilesAndTheirView,
    testing::Values(ViewKind{"ReadWriteOverlayAfterAnEdit", ReadWriteOverlayAfterAnEdit},
                    ViewKind{"OverlayWithXino", OverlayWithXino}, ViewKind{"Mergerfs", Mergerfs},
                    ViewKind{"UnionfsFuse", UnionfsFuse}),
    [](const testing::TestParamInfo<ViewKind>& kind) { return std::string(kind.param.name); });

}  // namespace
