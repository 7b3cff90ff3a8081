// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace klonyx {

// A mount for the length of a test, undone (lazily) at its end. When the system refuses it,
// refusal() says why, for the test to skip with.
class Mount {
 public:
  // mount(2) of `source` on `target`.
  Mount(const std::string& source, const std::string& target, const char* type, unsigned long flags,
        const std::string& options = {});
  // A FUSE file system: runs `command` (a program that mounts on `target` and goes on in the
  // background once mounted, as mergerfs and unionfs-fuse do), then checks `target` is FUSE.
  Mount(const std::vector<std::string>& command, const std::string& target);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  bool mounted() const { return refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }

 private:
  std::string target_;
  std::string refusal_;
};

}  // namespace klonyx
