// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace klonyx {

// Whether a file system of statfs type `type` may be a view: one that may show files stored
// elsewhere under numbers of its own (overlay; FUSE: mergerfs, unionfs-fuse, bindfs, sshfs ...).
// statfs gives FUSE over a block device the same type; ViewDevices tells it apart.
bool IsViewFileSystem(long type);

// The statfs type of the file system the open file `fd` lies on; false when it cannot be read.
bool FileSystemType(int fd, long& type);

// What the program needs of one line of /proc/self/mountinfo.
struct MountInfoEntry {
  dev_t device = 0;         // the third field, major:minor
  std::string mount_point;  // the fifth, with the kernel's octal escapes (\040 ...) undone
  std::string type;         // the first after the "-" that ends the optional fields, undone too
};

// Reads one line of mountinfo (without its line end); false when it is not of that form.
bool ParseMountInfoLine(std::string_view line, MountInfoEntry& entry);

// Whether the mountinfo type `type` is FUSE over a block device ("fuseblk", with or without a
// subtype): ntfs-3g or exfat-fuse on a disk, which holds its own files rather than showing others.
bool IsFuseOverBlockDevice(std::string_view type);

// The type /proc/self/mountinfo gives the mounts of `device`; false when none is listed or the
// list cannot be read.
bool MountedType(dev_t device, std::string& type);
// The same from the text of a mount list.
bool MountedTypeIn(std::string_view list, dev_t device, std::string& type);

// Tells which devices are views, asking the system once per device: a search takes the identity
// of millions of files that lie on a handful of devices. Kept for one search on one thread: a
// device number an unmount frees may come back as another file system.
class ViewDevices {
 public:
  using TypeOf = bool (*)(int fd, long& type);
  using MountedTypeOf = bool (*)(dev_t device, std::string& type);
  explicit ViewDevices(TypeOf type_of = FileSystemType, MountedTypeOf mounted_type_of = MountedType)
      : type_of_(type_of), mounted_type_of_(mounted_type_of) {}

  // Whether the open file `fd`, whose device is `device`, lies on a view. A device whose type
  // cannot be read, and a FUSE device the mount list does not show over a block device, count as
  // one: pairing fewer files costs a result, never data.
  bool OnView(dev_t device, int fd);

 private:
  struct Known {
    dev_t device;
    bool view;
  };
  bool AskView(dev_t device, int fd) const;

  TypeOf type_of_;
  MountedTypeOf mounted_type_of_;
  std::vector<Known> known_;
  std::size_t last_ = 0;  // files come device by device: the last one asked for is checked first
};

}  // namespace klonyx
