// SPDX-License-Identifier: MIT
#include "view_devices.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "file_system.h"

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

namespace {

// The next field of `line` from `at`, fields being parted by single spaces; empty at the end.
std::string_view NextField(std::string_view line, std::size_t& at) {
  if (at >= line.size()) return {};
  const std::size_t end = std::min(line.find(' ', at), line.size());
  const std::string_view field = line.substr(at, end - at);
  at = end + 1;
  return field;
}

// The kernel writes a space, tab, line end and backslash in a name as \ and three octal digits.
std::string Unescaped(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t at = 0; at < field.size(); ++at) {
    const std::string_view digits = field.substr(at + 1, 3);
    if (field[at] == '\\' && digits.size() == 3 &&
        digits.find_first_not_of("01234567") == std::string_view::npos) {
      text += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
      at += 3;
      continue;
    }
    text += field[at];
  }
  return text;
}

bool ParseNumber(std::string_view text, unsigned& number) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool ParseMountInfoLine(std::string_view line, MountInfoEntry& entry) {
  std::size_t at = 0;
  NextField(line, at);  // mount id
  NextField(line, at);  // parent id
  const std::string_view numbers = NextField(line, at);
  const std::size_t colon = numbers.find(':');
  unsigned major = 0;
  unsigned minor = 0;
  if (colon == std::string_view::npos || !ParseNumber(numbers.substr(0, colon), major) ||
      !ParseNumber(numbers.substr(colon + 1), minor))
    return false;
  NextField(line, at);  // the folder of the file system shown there
  const std::string_view mount_point = NextField(line, at);
  if (!mount_point.starts_with('/')) return false;
  NextField(line, at);  // mount options
  // Optional fields (shared:1, master:2 ...) up to a lone "-".
  for (std::string_view field = NextField(line, at); field != "-"; field = NextField(line, at)) {
    if (field.empty()) return false;
  }
  const std::string_view type = NextField(line, at);
  if (type.empty()) return false;
  entry.device = makedev(major, minor);
  entry.mount_point = Unescaped(mount_point);
  entry.type = Unescaped(type);
  return true;
}

bool IsFuseOverBlockDevice(std::string_view type) {
  return type == "fuseblk" || type.starts_with("fuseblk.");
}

bool MountedType(dev_t device, std::string& type) {
  const UniqueFd list(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
  if (!list.valid()) return false;
  // The kernel makes the list afresh for each read, so it is read whole before it is looked at.
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(list.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return MountedTypeIn(text, device, type);
}

bool MountedTypeIn(std::string_view list, dev_t device, std::string& type) {
  MountInfoEntry entry;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = std::min(list.find('\n', at), list.size());
    const std::string_view line = list.substr(at, end - at);
    at = end + 1;
    // One device is one file system wherever it is mounted: its first mount tells.
    if (ParseMountInfoLine(line, entry) && entry.device == device) {
      type = std::move(entry.type);
      return true;
    }
  }
  return false;
}

bool ViewDevices::OnView(dev_t device, int fd) {
  if (last_ < known_.size() && known_[last_].device == device) return known_[last_].view;
  for (std::size_t at = 0; at < known_.size(); ++at) {
    if (known_[at].device != device) continue;
    last_ = at;
    return known_[at].view;
  }
  const bool view = AskView(device, fd);
  last_ = known_.size();
  known_.push_back({device, view});
  return view;
}

bool ViewDevices::AskView(dev_t device, int fd) const {
  long type = 0;
  if (!type_of_(fd, type)) return true;
  if (type != FUSE_SUPER_MAGIC) return IsViewFileSystem(type);
  // statfs gives every FUSE file system one type; only the mount list tells one over a disk.
  std::string mounted;
  return !mounted_type_of_(device, mounted) || !IsFuseOverBlockDevice(mounted);
}

}  // namespace klonyx
