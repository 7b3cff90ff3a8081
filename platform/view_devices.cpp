// SPDX-License-Identifier: MIT
#include "view_devices.h"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace klonyx {

bool IsViewFileSystem(long type) {
  return type == OVERLAYFS_SUPER_MAGIC || type == FUSE_SUPER_MAGIC;
}

bool FileSystemType(int fd, long& type) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return false;
  type = static_cast<long>(info.f_type);
  return true;
}

bool ViewDevices::OnView(dev_t device, int fd) {
  if (last_ < known_.size() && known_[last_].device == device) return known_[last_].view;
  for (std::size_t at = 0; at < known_.size(); ++at) {
    if (known_[at].device != device) continue;
    last_ = at;
    return known_[at].view;
  }
  long type = 0;
  const bool view = !type_of_(fd, type) || IsViewFileSystem(type);
  last_ = known_.size();
  known_.push_back({device, view});
  return view;
}

}  // namespace klonyx
