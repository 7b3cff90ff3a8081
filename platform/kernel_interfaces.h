// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace klonyx {

// True when the folder `path` (links followed) lies on a file system of kernel interfaces: proc,
// sysfs, debugfs, tracefs, securityfs, configfs, cgroup, bpf, pstore, efivarfs, devpts, mqueue,
// binfmt_misc, fusectl, selinuxfs, smackfs or nsfs. They hold no user files, and reading their
// entries may block or act. False when the file system cannot be told.
bool OnKernelInterface(const std::string& path);

// Whether `type`, a statfs f_type, is one of those file systems. Only its low 32 bits count: the
// field is signed on some architectures, and a type with the high bit set comes sign-extended.
bool IsKernelInterfaceType(long type);

}  // namespace klonyx
