// SPDX-License-Identifier: MIT
#include "kernel_interfaces.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>

#include "platform/long_paths.h"

namespace klonyx {

namespace {

// Not in <linux/magic.h>: the kernel keeps these beside the file systems themselves.
constexpr unsigned long kConfigFsMagic = 0x62656570;
constexpr unsigned long kMqueueMagic = 0x19800202;
constexpr unsigned long kFuseControlMagic = 0x65735543;

constexpr std::array<unsigned long, 18> kKernelInterfaces = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEBUGFS_MAGIC,       TRACEFS_MAGIC,  SECURITYFS_MAGIC,
    kConfigFsMagic,   CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC,   PSTOREFS_MAGIC,
    EFIVARFS_MAGIC,   DEVPTS_SUPER_MAGIC, kMqueueMagic,        BINFMTFS_MAGIC, kFuseControlMagic,
    SELINUX_MAGIC,    SMACK_MAGIC,        NSFS_MAGIC,
};

}  // namespace

bool OnKernelInterface(const std::string& path) {
  struct statfs info {};
  if (path.size() < PATH_MAX) {
    if (::statfs(path.c_str(), &info) != 0) return false;
  } else {
    // statfs has no form relative to a folder: the folder is held by a handle that reads nothing,
    // whose O_DIRECTORY triggers an automount as statfs would.
    const ReachedName at(AT_FDCWD, path);
    const UniqueFd handle(
        at.valid() ? ::openat(at.folder(), at.name(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1);
    if (!handle.valid() || ::fstatfs(handle.get(), &info) != 0) return false;
  }
  return IsKernelInterfaceType(static_cast<long>(info.f_type));
}

bool IsKernelInterfaceType(long type) {
  const auto low = static_cast<unsigned long>(static_cast<unsigned int>(type));
  return std::find(kKernelInterfaces.begin(), kKernelInterfaces.end(), low) !=
         kKernelInterfaces.end();
}

}  // namespace klonyx
