// SPDX-License-Identifier: MIT
#include "mounts.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/view_devices.h"

// Sets up loop devices and mounts for tests by system calls and by spawned programs, and keeps a
// failure as text instead of throwing. An empty text means success, so a constructor that stops
// early leaves its reason behind and the destructor reads the object's state to know whether there
// is anything to undo. A disk has to be attached before its device path can serve as a mount
// source. Both kinds of set-up check for root before they touch the system.
extern char** environ;

namespace klonyx {

std::string RunQuietly(const std::vector<std::string>& command) {
  std::vector<char*> arguments;
  for (const std::string& argument : command)
    arguments.push_back(const_cast<char*>(argument.c_str()));
  // The argument array must end in a null pointer, which is how the spawned program finds its end.
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  // posix_spawnp returns the error number itself, so the message is built from that and not from
  // errno.
  const int error =
      ::posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return command[0] + " could not start: " + std::strerror(error);
  int status = 0;
  // The status reported is the raw wait status, not the exit code: a program that exits with 1
  // shows as 256.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return command[0] + " failed (status " + std::to_string(status) + ")";
  return {};
}

LoopDisk::LoopDisk(const std::string& image, off_t bytes,
                   std::vector<std::string> make_file_system) {
  if (::geteuid() != 0) {
    refusal_ = "a loop device needs root";
    return;
  }
  // O_EXCL makes an image that already exists a refusal, so no earlier file is resized or
  // formatted.
  const UniqueFd file(::open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file.valid() || ::ftruncate(file.get(), bytes) != 0) {
    refusal_ = "no image " + image + ": " + std::strerror(errno);
    return;
  }
  make_file_system.push_back(image);
  if (refusal_ = RunQuietly(make_file_system); !refusal_.empty()) return;
  const UniqueFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  if (!control.valid()) {
    refusal_ = std::string("no loop devices here: ") + std::strerror(errno);
    return;
  }
  // Other tests may take the free device between the question and the attaching: ask again.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int number = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
    if (number < 0) break;
    const std::string device = "/dev/loop" + std::to_string(number);
    UniqueFd loop(::open(device.c_str(), O_RDWR | O_CLOEXEC));
    if (!loop.valid()) break;
    // Zeroed fields mean offset 0 and no size limit, so the device covers the whole image.
    loop_config config{};
    config.fd = static_cast<__u32>(file.get());
    // With autoclear the kernel detaches the device at its last close, so the descriptor has to
    // stay open in loop_ until something mounts it.
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (::ioctl(loop.get(), LOOP_CONFIGURE, &config) == 0) {
      device_ = device;
      loop_ = std::move(loop);
      return;
    }
    // EBUSY means the number was taken in between and is worth another try; other errors end the
    // loop at once.
    if (errno != EBUSY) break;
  }
  refusal_ = std::string("no loop device could be attached: ") + std::strerror(errno);
}

LoopDisk::~LoopDisk() {
  // Detached now, or (autoclear) once the last mount of it lets go.
  if (loop_.valid()) ::ioctl(loop_.get(), LOOP_CLR_FD);
}

FileIdentity IdentityAsSearched(const std::string& path) {
  struct stat info {};
  int error = 0;
  const UniqueFd file = OpenRegularForReading(path, info, error);
  // A file that cannot be opened gives a default identity, with no error passed on.
  if (!file.valid()) return {};
  FileIdentity identity = FileIdentity::Of(info);
  ViewDevices views;
  identity.on_view = views.OnView(info.st_dev, file.get());
  return identity;
}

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
  // An exit status of 0 does not prove a mount, so the file system type at the target is checked
  // too.
  if (::statfs(target.c_str(), &info) != 0 || info.f_type != FUSE_SUPER_MAGIC) {
    refusal_ = command[0] + " ran but mounted nothing on " + target;
  }
}

Mount::~Mount() {
  // MNT_DETACH takes the mount out of the tree even while files on it are open. After a refusal
  // nothing is unmounted, which spares whatever was on the target before.
  if (mounted()) ::umount2(target_.c_str(), MNT_DETACH);
}

}  // namespace klonyx
