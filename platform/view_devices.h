// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <vector>

namespace klonyx {

// Whether a file system of statfs type `type` is a view: one that may show files stored elsewhere
// under numbers of its own (overlay; FUSE, which fuseblk shares, with mergerfs, unionfs-fuse,
// bindfs, sshfs ...).
bool IsViewFileSystem(long type);

// The statfs type of the file system the open file `fd` lies on; false when it cannot be read.
bool FileSystemType(int fd, long& type);

// Tells which devices are views, asking the system once per device: a search takes the identity
// of millions of files that lie on a handful of devices. Kept for one search on one thread: a
// device number an unmount frees may come back as another file system.
class ViewDevices {
 public:
  using TypeOf = bool (*)(int fd, long& type);
  explicit ViewDevices(TypeOf type_of = FileSystemType) : type_of_(type_of) {}

  // Whether the open file `fd`, whose device is `device`, lies on a view. A device whose type
  // cannot be read counts as one: pairing fewer files costs a result, never data.
  bool OnView(dev_t device, int fd);

 private:
  struct Known {
    dev_t device;
    bool view;
  };
  TypeOf type_of_;
  std::vector<Known> known_;
  std::size_t last_ = 0;  // files come device by device: the last one asked for is checked first
};

}  // namespace klonyx
