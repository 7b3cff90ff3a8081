// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace klonyx {

// Runs `command` with its output thrown away; empty, or why it failed to run or to succeed.
std::string RunQuietly(const std::vector<std::string>& command);

// A disk for the length of a test: the image file `image` of `bytes` bytes, given a file system by
// `make_file_system` (the image's path is added last), attached to a free loop device, which goes
// once the test ends and the last mount of it is gone. When the system refuses, refusal() says
// why, for the test to skip with.
class LoopDisk {
 public:
  LoopDisk(const std::string& image, off_t bytes, std::vector<std::string> make_file_system);
  ~LoopDisk();
  LoopDisk(const LoopDisk&) = delete;
  LoopDisk& operator=(const LoopDisk&) = delete;

  bool attached() const { return refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }
  const std::string& device() const { return device_; }  // "/dev/loop<n>"

 private:
  std::string refusal_;
  std::string device_;
  UniqueFd loop_;
};

// The identity of `path` as the search takes it: through an open descriptor, with whether its
// file system is a view.
FileIdentity IdentityAsSearched(const std::string& path);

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
