// SPDX-License-Identifier: MIT
// When two names are one file, and when they may be: over made-up identities on made-up file
// systems, so every rule is proven without mounting anything.
#include <gtest/gtest.h>
#include <linux/magic.h>

#include "platform/file_system.h"
#include "platform/view_devices.h"

using namespace klonyx;

namespace {

constexpr long kExt4 = EXT4_SUPER_MAGIC;
constexpr long kTmpfs = TMPFS_MAGIC;
constexpr long kNfs = NFS_SUPER_MAGIC;
constexpr long kOverlay = OVERLAYFS_SUPER_MAGIC;
constexpr long kFuse = FUSE_SUPER_MAGIC;  // fuse and fuseblk alike

// A file as a status call tells it, on a file system of type `type`.
struct Seen {
  dev_t device = 1;
  ino_t inode = 100;
  off_t size = 10;
  std::int64_t modified_seconds = 5;
  std::uint32_t modified_nanoseconds = 7;
  std::int64_t changed_seconds = 5;
  long type = kExt4;
};

FileIdentity IdentityOf(const Seen& seen) {
  FileIdentity identity;
  identity.device = seen.device;
  identity.inode = seen.inode;
  identity.size = seen.size;
  identity.modified_seconds = seen.modified_seconds;
  identity.modified_nanoseconds = seen.modified_nanoseconds;
  identity.changed_seconds = seen.changed_seconds;
  identity.on_view = IsViewFileSystem(seen.type);
  return identity;
}

struct Case {
  const char* what;
  Seen first;
  Seen second;
  bool same_file;  // reading one is reading the other
  bool paired;     // may be taken for copies of each other
};

const Case kCases[] = {
    {"same device and inode", {}, {}, true, false},
    {"same device and inode, other size and times",
     {},
     {.size = 11, .modified_seconds = 6, .changed_seconds = 6},
     true,
     false},
    {"same device, other inode", {}, {.inode = 101}, false, true},
    {"other device, same inode, size and time", {}, {.device = 2, .type = kNfs}, true, false},
    {"other device, same inode, size and time, other change time",
     {},
     {.device = 2, .changed_seconds = 9},
     true,
     false},
    {"other device, other inode", {}, {.device = 2, .inode = 101}, false, true},
    {"other device, other size", {}, {.device = 2, .size = 11}, false, true},
    {"other device, other second", {}, {.device = 2, .modified_seconds = 6}, false, true},
    {"other device, other nanosecond", {}, {.device = 2, .modified_nanoseconds = 8}, false, true},
    {"other device on tmpfs, other inode",
     {},
     {.device = 2, .inode = 101, .type = kTmpfs},
     false,
     true},
    // Views: never paired across devices, whatever their numbers; and their numbers prove nothing.
    {"overlay view numbered its own way (xino)",
     {},
     {.device = 2, .inode = (ino_t{1} << 62) + 100, .type = kOverlay},
     false,
     false},
    {"overlay file edited: the view shows the lower inode, the upper copy has its own",
     {.inode = 200, .size = 12, .modified_seconds = 9},
     {.device = 2, .inode = 100, .size = 12, .modified_seconds = 9, .type = kOverlay},
     false,
     false},
    {"mergerfs view numbered its own way",
     {.device = 2, .inode = 2, .type = kFuse},
     {},
     false,
     false},
    {"fuse view, other size",
     {},
     {.device = 2, .inode = 3, .size = 11, .type = kFuse},
     false,
     false},
    {"overlay view with the real inode, size and time",
     {},
     {.device = 2, .type = kOverlay},
     false,
     false},
    {"two views on two devices",
     {.type = kOverlay},
     {.device = 2, .inode = 5, .type = kFuse},
     false,
     false},
    // Within one view the usual rules hold.
    {"same overlay device and inode", {.type = kOverlay}, {.type = kOverlay}, true, false},
    {"same overlay device, other inode",
     {.type = kOverlay},
     {.inode = 101, .type = kOverlay},
     false,
     true},
    {"same fuse device, other inode", {.type = kFuse}, {.inode = 101, .type = kFuse}, false, true},
};

TEST(FileIdentity, OneFileAndCopiesByTheRules) {
  for (const Case& rule : kCases) {
    const FileIdentity first = IdentityOf(rule.first);
    const FileIdentity second = IdentityOf(rule.second);
    EXPECT_EQ(first.SameFile(second), rule.same_file) << rule.what;
    EXPECT_EQ(second.SameFile(first), rule.same_file) << rule.what << " (turned round)";
    EXPECT_EQ(!first.MayBeOneFile(second), rule.paired) << rule.what;
    EXPECT_EQ(!second.MayBeOneFile(first), rule.paired) << rule.what << " (turned round)";
  }
}

// A made-up file system per descriptor, and how often it was asked.
int g_asked = 0;
bool MadeUpType(int fd, long& type) {
  ++g_asked;
  if (fd == 3) return false;  // its type cannot be read
  type = fd == 1 ? kOverlay : fd == 2 ? kFuse : kExt4;
  return true;
}

TEST(ViewDevices, AsksOncePerDeviceAndTakesTheUnknownForAView) {
  g_asked = 0;
  ViewDevices views(MadeUpType);
  EXPECT_TRUE(views.OnView(10, 1));
  EXPECT_TRUE(views.OnView(11, 2));
  EXPECT_FALSE(views.OnView(12, 4));
  EXPECT_TRUE(views.OnView(13, 3));
  EXPECT_EQ(g_asked, 4);
  // Further files of the same devices, in any order: the first answer stands.
  EXPECT_TRUE(views.OnView(10, 4));
  EXPECT_FALSE(views.OnView(12, 1));
  EXPECT_FALSE(views.OnView(12, 1));
  EXPECT_TRUE(views.OnView(11, 4));
  EXPECT_TRUE(views.OnView(13, 4));
  EXPECT_EQ(g_asked, 4);
}

}  // namespace
