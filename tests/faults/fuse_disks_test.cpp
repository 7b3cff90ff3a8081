// SPDX-License-Identifier: MIT
// FUSE file systems on real mounts: a disk formatted exFAT or NTFS and mounted through FUSE over a
// loop device holds its own files, and its copies are found and erased like any disk's; a FUSE
// view (mergerfs) is erased in as well, yet a file it shows under two names is never erased for
// itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fault_search.h"
#include "mounts.h"
#include "platform/paths.h"
#include "platform/view_devices.h"

using namespace klonyx;

namespace {

struct DiskKind {
  const char* name;
  std::vector<std::string> make_file_system;  // the image's path is added
  const char* mount_program;                  // given the device and the mount point
};
void PrintTo(const DiskKind& kind, std::ostream* out) {
  *out << kind.name;
}

const DiskKind kExfat{"Exfat", {"mkfs.exfat"}, "mount.exfat-fuse"};
const DiskKind kNtfs{"Ntfs", {"mkntfs", "--force", "--quick", "--quiet"}, "ntfs-3g"};

// What /proc/self/mountinfo says `path`'s file system is.
std::string MountedTypeOf(const std::string& path) {
  struct stat info {};
  std::string type;
  if (::stat(path.c_str(), &info) != 0 || !MountedType(info.st_dev, type)) return "(unlisted)";
  return type;
}

// Two folders searched together: "folder" on the test's own file system and "disk", where a FUSE
// disk is mounted; the disk's image lies outside.
struct DiskBesideAFolder {
  FaultSearch search;
  TempDir outside;
  std::string folder = search.tree.Mkdir("folder");
  std::string disk = search.tree.Mkdir("disk");
  std::unique_ptr<LoopDisk> loop;
  std::unique_ptr<Mount> mount;  // undone before the loop device is let go

  ~DiskBesideAFolder() { mount.reset(); }

  // Mounts the disk over a loop device; empty, or why the system refused.
  std::string MountOverADevice(const DiskKind& kind) {
    loop = std::make_unique<LoopDisk>(outside.Path("disk.img"), 32 << 20, kind.make_file_system);
    if (!loop->attached()) return loop->refusal();
    return MountWith({kind.mount_program, loop->device(), disk});
  }
  std::string MountWith(const std::vector<std::string>& command) {
    mount = std::make_unique<Mount>(command, disk);
    return mount->refusal();
  }

  // A copy in the folder and one on the disk, two copies on the disk, and files of the same size
  // and other bytes in each.
  void WriteFiles() const {
    search.tree.Write("folder/across1", "a copy across devices");
    search.tree.Write("disk/across2", "a copy across devices");
    search.tree.Write("disk/ondisk1", "two copies on a disk!");
    search.tree.Write("disk/ondisk2", "two copies on a disk!");
    search.tree.Write("folder/unique1", "unique in the folder.");
    search.tree.Write("disk/unique2", "unique on the disk...");
  }
  std::set<std::set<std::string>> Groups() const {
    std::set<std::set<std::string>> groups;
    for (int group = 0; group < search.GroupCount(); ++group)
      groups.insert(search.GroupPaths(group));
    return groups;
  }
};

class FuseDisk : public testing::TestWithParam<DiskKind> {};

TEST_P(FuseDisk, CopiesBetweenTheDiskAndAnotherDeviceAreFound) {
  DiskBesideAFolder tree;
  if (const std::string refusal = tree.MountOverADevice(GetParam()); !refusal.empty())
    GTEST_SKIP() << refusal;
  ASSERT_EQ(MountedTypeOf(tree.disk), "fuseblk");
  tree.WriteFiles();
  tree.search.Run();
  const std::set<std::set<std::string>> expected = {
      {tree.folder + "across1", tree.disk + "across2"},
      {tree.disk + "ondisk1", tree.disk + "ondisk2"}};
  EXPECT_EQ(tree.Groups(), expected);
}

TEST_P(FuseDisk, CopiesOnTheDiskAreErased) {
  DiskBesideAFolder tree;
  if (const std::string refusal = tree.MountOverADevice(GetParam()); !refusal.empty())
    GTEST_SKIP() << refusal;
  tree.WriteFiles();
  tree.search.Run();
  ASSERT_EQ(tree.search.GroupCount(), 2);
  // The disk's name of each pair goes: across devices, and with its source on the disk too.
  const struct {
    std::string duplicate;
    std::string source;
  } kErases[] = {{tree.disk + "across2", tree.folder + "across1"},
                 {tree.disk + "ondisk2", tree.disk + "ondisk1"}};
  for (const auto& erase : kErases) {
    const std::string content = ReadFileBytes(erase.source);
    const EraseOutcome outcome = tree.search.compared.Erase(erase.duplicate, erase.source);
    EXPECT_EQ(outcome.kind, EraseOutcome::Kind::kErased)
        << erase.duplicate << ": " << SystemReasonText(outcome.reason);
    EXPECT_FALSE(Exists(erase.duplicate));
    EXPECT_EQ(ReadFileBytes(erase.source), content);
  }
  // Nothing else went, and no hidden name of ours stayed behind.
  EXPECT_EQ(FilesBelow(tree.search.tree.Folder()),
            (std::set<std::string>{tree.folder + "across1", tree.folder + "unique1",
                                   tree.disk + "ondisk1", tree.disk + "unique2"}));
}

INSTANTIATE_TEST_SUITE_P(Disks, FuseDisk, testing::Values(kExfat, kNtfs),
                         [](const testing::TestParamInfo<DiskKind>& kind) {
                           return std::string(kind.param.name);
                         });

// ntfs-3g over an image file, not a device, mounts plain FUSE: nothing tells it from a view, so
// its files are not paired across devices.
TEST(FuseOverAFile, IsTakenForAView) {
  DiskBesideAFolder tree;
  const std::string image = tree.outside.Path("disk.img");
  if (const std::string made = RunQuietly({"truncate", "-s", "32M", image}); !made.empty())
    GTEST_SKIP() << made;
  std::vector<std::string> make = kNtfs.make_file_system;
  make.push_back(image);
  if (const std::string made = RunQuietly(make); !made.empty()) GTEST_SKIP() << made;
  if (const std::string refusal = tree.MountWith({"ntfs-3g", image, tree.disk}); !refusal.empty())
    GTEST_SKIP() << refusal;
  ASSERT_EQ(MountedTypeOf(tree.disk), "fuse");
  tree.WriteFiles();
  tree.search.Run();
  EXPECT_EQ(tree.Groups(),
            (std::set<std::set<std::string>>{{tree.disk + "ondisk1", tree.disk + "ondisk2"}}));
}

// A mergerfs pool whose branch is the disk is a view of it: a file of the disk and the pool's
// name for it are never paired, though the disk itself pairs across devices now.
TEST(FuseDiskAndItsView, AreNeverPaired) {
  DiskBesideAFolder tree;
  if (const std::string refusal = tree.MountOverADevice(kExfat); !refusal.empty())
    GTEST_SKIP() << refusal;
  tree.WriteFiles();
  const std::string pool = tree.search.tree.Mkdir("pool");
  Mount view({"mergerfs", tree.disk, pool}, pool);
  if (!view.mounted()) GTEST_SKIP() << view.refusal();
  std::map<std::string, std::string> before;
  for (const std::string& path : FilesBelow(tree.search.tree.Folder()))
    before[path] = ReadFileBytes(path);
  ASSERT_EQ(before.size(), 10u);

  tree.search.Run();
  ASSERT_GE(tree.search.GroupCount(), 2);
  for (const std::set<std::string>& group : tree.Groups()) {
    int in_pool = 0;
    for (const std::string& path : group) in_pool += path.starts_with(pool) ? 1 : 0;
    EXPECT_TRUE(in_pool == 0 || in_pool == static_cast<int>(group.size()))
        << "the pool's name and the disk's paired: " << *group.begin();
  }
  const FileIdentity on_disk = IdentityAsSearched(tree.disk + "unique2");
  const FileIdentity in_pool = IdentityAsSearched(pool + "unique2");
  ASSERT_NE(on_disk.inode, 0u);
  ASSERT_NE(in_pool.inode, 0u);
  EXPECT_TRUE(on_disk.MayBeOneFile(in_pool));

  // Whatever is erased, every file of unique content stays, and one of each pair, seen in the
  // pool too.
  for (int group = 0; group < tree.search.GroupCount(); ++group) tree.search.EraseGroup(group);
  for (const auto& [path, content] : before) {
    if (ExtractFileName(path).starts_with("unique")) {
      EXPECT_EQ(ReadFileBytes(path), content);
    }
  }
  EXPECT_TRUE(Exists(tree.folder + "across1") || Exists(tree.disk + "across2"));
  EXPECT_TRUE(Exists(tree.disk + "ondisk1") || Exists(tree.disk + "ondisk2"));
  EXPECT_TRUE(Exists(pool + "ondisk1") || Exists(pool + "ondisk2"));
}

// A mergerfs pool of branches outside the search, alone searched: its copies are erased through
// it.
TEST(MergerfsPool, CopiesInItAreErased) {
  FaultSearch search;
  TempDir outside;
  const std::string branch = outside.Mkdir("branch");
  outside.Write("branch/pair1", "a pair in the pool");
  outside.Write("branch/pair2", "a pair in the pool");
  outside.Write("branch/unique", "unique in the pool");
  const std::string pool = search.tree.Folder();
  Mount view({"mergerfs", branch, pool}, pool);
  if (!view.mounted()) GTEST_SKIP() << view.refusal();

  search.Run();
  ASSERT_EQ(search.GroupCount(), 1);
  EXPECT_EQ(search.EraseGroup(0), 1);
  // One of the pair stays, in the pool and in its branch; no hidden name of ours is left.
  EXPECT_EQ(FilesBelow(branch).size(), 2u);
  EXPECT_EQ(ReadFileBytes(branch + "unique"), "unique in the pool");
  EXPECT_TRUE(Exists(branch + "pair1") != Exists(branch + "pair2"));
}

// mergerfs over the branches "d" and "d/sub" shows the one file d/sub/f as pool/f and as
// pool/sub/f, each under a number of its own: the search may take them for two copies, and
// erasing either name would erase the only file.
TEST(MergerfsNestedBranches, OneFileUnderTwoNamesIsNeverErased) {
  FaultSearch search;
  TempDir outside;
  const std::string stored = outside.Write("d/sub/f", "stored once, shown twice");
  const std::string pool = search.tree.Folder();
  Mount view({"mergerfs", outside.Path("d") + ":" + outside.Path("d/sub"), pool}, pool);
  if (!view.mounted()) GTEST_SKIP() << view.refusal();
  ASSERT_EQ(ReadFileBytes(pool + "f"), ReadFileBytes(pool + "sub/f"));

  search.Run();
  for (int group = 0; group < search.GroupCount(); ++group) search.EraseGroup(group);
  EXPECT_EQ(ReadFileBytes(stored), "stored once, shown twice");

  // Even taken as one group, neither name is erased for the other.
  ComparedFiles compared;
  for (const std::string& path : {pool + "f", pool + "sub/f"}) {
    const FileIdentity identity = IdentityAsSearched(path);
    ASSERT_NE(identity.inode, 0u) << path;
    FileIdentity folder;
    ASSERT_TRUE(StatPath(ExtractFilePath(path), folder));
    compared.Remember(path, identity, folder.Key(), 0);
  }
  for (const auto& [duplicate, source] :
       {std::pair{pool + "f", pool + "sub/f"}, std::pair{pool + "sub/f", pool + "f"}}) {
    EXPECT_NE(compared.Erase(duplicate, source).kind, EraseOutcome::Kind::kErased) << duplicate;
    EXPECT_EQ(ReadFileBytes(stored), "stored once, shown twice");
  }
  EXPECT_EQ(FilesBelow(outside.Folder()), (std::set<std::string>{stored}));
}

}  // namespace
