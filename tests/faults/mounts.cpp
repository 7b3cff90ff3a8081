// SPDX-License-Identifier: MIT
#include "mounts.h"

#include <linux/magic.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace klonyx {

Mount::Mount(const std::string& source, const std::string& target, const char* type,
             unsigned long flags, const std::string& options)
    : target_(target) {
  if (::geteuid() != 0) {
    refusal_ = "mounting needs root";
  } else if (::mount(source.c_str(), target.c_str(), type, flags,
                     options.empty() ? nullptr : options.c_str()) != 0) {
    refusal_ = std::string(type == nullptr ? "bind" : type) +
               " mount refused here: " + std::strerror(errno);
  }
}

Mount::Mount(const std::vector<std::string>& command, const std::string& target) : target_(target) {
  if (::geteuid() != 0) {
    refusal_ = "mounting needs root";
    return;
  }
  std::vector<char*> arguments;
  for (const std::string& argument : command)
    arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  pid_t child = 0;
  int status = 0;
  if (const int error =
          ::posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ);
      error != 0) {
    refusal_ = command[0] + " could not start: " + std::strerror(error);
    return;
  }
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    refusal_ = command[0] + " mount refused here (status " + std::to_string(status) + ")";
    return;
  }
  struct statfs info {};
  if (::statfs(target.c_str(), &info) != 0 || info.f_type != FUSE_SUPER_MAGIC) {
    refusal_ = command[0] + " ran but mounted nothing on " + target;
  }
}

Mount::~Mount() {
  if (mounted()) ::umount2(target_.c_str(), MNT_DETACH);
}

}  // namespace klonyx
