// SPDX-License-Identifier: MIT
// When two names are one file, and when they may be: over made-up identities on made-up file
// systems, so every rule is proven without mounting anything.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>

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

// A made-up mount list: what it says of each device, and how often it was read.
int g_mount_list_read = 0;
bool MadeUpMountedType(dev_t device, std::string& type) {
  ++g_mount_list_read;
  switch (device) {
    case 20:
      type = "fuseblk";
      return true;
    case 21:
      type = "fuseblk.ntfs";
      return true;
    case 22:
      type = "fuse.mergerfs";
      return true;
    case 23:
      type = "fuse";
      return true;
    default:
      return false;  // not listed
  }
}

TEST(ViewDevices, AsksOncePerDeviceAndTakesTheUnknownForAView) {
  g_asked = 0;
  ViewDevices views(MadeUpType, MadeUpMountedType);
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

// statfs gives fuse and fuseblk one type: the mount list tells a disk's own files (ntfs-3g,
// exfat-fuse) from a FUSE view, and is read only for a FUSE device not seen before.
TEST(ViewDevices, FuseOverABlockDeviceIsNoViewByTheMountList) {
  g_mount_list_read = 0;
  ViewDevices views(MadeUpType, MadeUpMountedType);
  const struct {
    dev_t device;
    bool view;
  } kFuseDevices[] = {{20, false}, {21, false}, {22, true}, {23, true}, {24, true}};
  for (const auto& fuse : kFuseDevices)
    EXPECT_EQ(views.OnView(fuse.device, 2), fuse.view) << "device " << fuse.device;
  EXPECT_EQ(g_mount_list_read, 5);
  for (const auto& fuse : kFuseDevices)
    EXPECT_EQ(views.OnView(fuse.device, 2), fuse.view) << "device " << fuse.device;
  // Devices that are not FUSE are told by statfs alone.
  EXPECT_TRUE(views.OnView(30, 1));
  EXPECT_FALSE(views.OnView(31, 4));
  EXPECT_TRUE(views.OnView(32, 3));
  EXPECT_EQ(g_mount_list_read, 5);
}

TEST(FuseOverBlockDevice, OnlyFuseblkTypes) {
  for (const char* type : {"fuseblk", "fuseblk.ntfs", "fuseblk.exfat"})
    EXPECT_TRUE(IsFuseOverBlockDevice(type)) << type;
  for (const char* type :
       {"fuse", "fuse.mergerfs", "fuse.sshfs", "fuse.fuseblk", "fuseblkx", "overlay", "ext4", ""})
    EXPECT_FALSE(IsFuseOverBlockDevice(type)) << type;
}

struct MountLine {
  const char* line;
  bool parsed;
  unsigned major = 0;
  unsigned minor = 0;
  const char* mount_point = "";
  const char* type = "";
};

const MountLine kMountLines[] = {
    {"22 28 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw", true, 0, 21,
     "/sys", "sysfs"},
    {"50 32 7:0 / /tmp/t/disk rw,nosuid,nodev,relatime - fuseblk /dev/loop0 "
     "rw,user_id=0,group_id=0,default_permissions,allow_other,blksize=4096",
     true, 7, 0, "/tmp/t/disk", "fuseblk"},
    {"61 28 8:17 / /media/jan/USB\\040DISK\\040(2) rw,nosuid,nodev,relatime shared:33 - fuseblk "
     "/dev/sdb1 rw,user_id=1000,group_id=1000,allow_other,blksize=4096",
     true, 8, 17, "/media/jan/USB DISK (2)", "fuseblk"},
    {"70 28 0:52 / /srv/pool rw,relatime shared:40 master:2 propagate_from:3 - fuse.mergerfs "
     "disk1:disk2 rw,user_id=0,group_id=0,allow_other",
     true, 0, 52, "/srv/pool", "fuse.mergerfs"},
    {"80 28 0:60 /sub /mnt/a\\134b\\011c\\012d rw - overlay overlay "
     "rw,lowerdir=/l,upperdir=/u,workdir=/w",
     true, 0, 60, "/mnt/a\\b\tc\nd", "overlay"},
    {"81 28 259:3 / /home rw,relatime shared:2 - ext4 /dev/nvme0n1p3 rw", true, 259, 3, "/home",
     "ext4"},
    {"90 28 0:1048575 / / rw - tmpfs tmpfs rw", true, 0, 1048575, "/", "tmpfs"},
    // A backslash not followed by three octal digits is itself.
    {"91 28 0:70 / /mnt/x\\9y\\04 rw - fuse.sshfs me@host: rw", true, 0, 70, "/mnt/x\\9y\\04",
     "fuse.sshfs"},
    // A mount point named "-" is no separator: it is the fifth field.
    {"92 28 0:71 / /- rw - fuse.bindfs /src rw", true, 0, 71, "/-", "fuse.bindfs"},
    {"", false},
    {"50 32 7:0 / /tmp/t/disk rw,relatime fuseblk /dev/loop0 rw", false},  // no separator
    {"50 32 7:0 / /tmp/t/disk rw,relatime -", false},                      // no type
    {"50 32 7-0 / /tmp/t/disk rw - fuseblk /dev/loop0 rw", false},
    {"50 32 7: / /tmp/t/disk rw - fuseblk /dev/loop0 rw", false},
    {"50 32 x:0 / /tmp/t/disk rw - fuseblk /dev/loop0 rw", false},
    {"50 32 7:0 / tmp rw - fuseblk /dev/loop0 rw", false},  // no absolute mount point
    {"50 32 7:0", false},
};

TEST(MountInfo, ParsesTheLinesTheKernelWrites) {
  for (const MountLine& expected : kMountLines) {
    MountInfoEntry entry;
    ASSERT_EQ(ParseMountInfoLine(expected.line, entry), expected.parsed) << expected.line;
    if (!expected.parsed) continue;
    EXPECT_EQ(entry.device, makedev(expected.major, expected.minor)) << expected.line;
    EXPECT_EQ(entry.mount_point, expected.mount_point) << expected.line;
    EXPECT_EQ(entry.type, expected.type) << expected.line;
  }
}

TEST(MountInfo, FindsTheTypeOfADeviceInTheList) {
  std::string list;
  for (const MountLine& line : kMountLines) list += std::string(line.line) + "\n";
  list += "93 28 7:1 / /tmp/last rw - fuseblk /dev/loop1 rw";  // the last line has no line end
  const struct {
    dev_t device;
    const char* type;  // nullptr: not listed
  } kDevices[] = {{makedev(7, 0), "fuseblk"},        {makedev(8, 17), "fuseblk"},
                  {makedev(0, 52), "fuse.mergerfs"}, {makedev(0, 71), "fuse.bindfs"},
                  {makedev(7, 1), "fuseblk"},        {makedev(0, 1048575), "tmpfs"},
                  {makedev(0, 22), nullptr},         {makedev(8, 1), nullptr}};
  for (const auto& device : kDevices) {
    std::string type;
    ASSERT_EQ(MountedTypeIn(list, device.device, type), device.type != nullptr)
        << major(device.device) << ":" << minor(device.device);
    if (device.type != nullptr) {
      EXPECT_EQ(type, device.type);
    }
  }
}

// This process's own mount list names the file system of a device it can see.
TEST(MountInfo, TellsTheTypeOfAMountedDevice) {
  struct stat info {};
  ASSERT_EQ(::stat("/proc/self", &info), 0);
  std::string type;
  ASSERT_TRUE(MountedType(info.st_dev, type));
  EXPECT_EQ(type, "proc");
  EXPECT_FALSE(MountedType(makedev(4000, 1000000), type));
}

}  // namespace
