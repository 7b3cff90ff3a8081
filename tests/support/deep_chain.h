// SPDX-License-Identifier: MIT
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_system.h"

// Trees deeper than a path the system takes whole (PATH_MAX bytes or more), reached here only one
// name at a time: never through the program's own ways of reaching long paths, which the tests
// check against these.

// The descriptor of what `path` (absolute) leads to, every name opened on its own relative to the
// folder before, links followed except at the last name (O_PATH, so a link itself is held).
inline klonyx::UniqueFd OpenByNames(const std::string& path) {
  klonyx::UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::size_t from = 0;
  while (at.valid() && from < path.size()) {
    const std::size_t end = std::min(path.find('/', from), path.size());
    const std::string name = path.substr(from, end - from);
    from = end + 1;
    if (name.empty()) continue;
    const bool last = end == path.size();  // "name/" is followed, as the system follows it
    at.reset(::openat(at.get(), name.c_str(), O_PATH | O_CLOEXEC | (last ? O_NOFOLLOW : 0)));
  }
  return at;
}

// Whether anything, a link included, stands at `path`.
inline bool ExistsByNames(const std::string& path) {
  return OpenByNames(path).valid();
}

// The bytes of the file at `path`, or nothing when it cannot be read.
inline std::optional<std::string> ReadByNames(const std::string& path) {
  const klonyx::UniqueFd handle = OpenByNames(path);
  if (!handle.valid()) return std::nullopt;
  const std::string own = "/proc/self/fd/" + std::to_string(handle.get());
  const klonyx::UniqueFd file(::open(own.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  std::string bytes;
  if (!file.valid() || !klonyx::ReadAll(file.get(), bytes)) return std::nullopt;
  return bytes;
}

// Writes `content` to a new file `name` of the folder open as `folder`.
inline void WriteAt(int folder, const std::string& name, const std::string& content) {
  const klonyx::UniqueFd file(
      ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid() || !klonyx::WriteAll(file.get(), content))
    throw std::runtime_error("cannot write " + name);
}

// `levels` folders, each named `name_length` times 'd' and each inside the one before, below the
// folder `root` (ending in '/'), made one by one relative to their parent. The destructor removes
// the chain and everything its folders hold but folders of their own, from the bottom up through
// "..": whatever removes `root` afterwards never meets a path too long for it.
class DeepChain {
 public:
  DeepChain(std::string root, std::size_t name_length, std::size_t levels)
      : root_(std::move(root)), name_(name_length, 'd') {
    klonyx::UniqueFd at(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (; levels_ < levels && at.valid(); ++levels_) {
      if (::mkdirat(at.get(), name_.c_str(), 0755) != 0) break;
      at.reset(::openat(at.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (levels_ != levels) throw std::runtime_error("cannot make the chain");
  }
  ~DeepChain() {
    klonyx::UniqueFd at = Open(levels_);
    for (std::size_t level = levels_; level > 0 && at.valid(); --level) {
      EmptyOfFiles(at.get());
      at.reset(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (at.valid()) ::unlinkat(at.get(), name_.c_str(), AT_REMOVEDIR);
    }
  }
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;

  std::size_t Levels() const { return levels_; }
  // The folder at `level` (0: the root), ending in '/'.
  std::string Folder(std::size_t level) const {
    std::string folder = root_;
    for (std::size_t at = 0; at < level; ++at) folder.append(name_).append("/");
    return folder;
  }
  // The first level whose folder's path is too long for the system to take whole.
  std::size_t FirstLevelBeyond() const {
    std::size_t level = 0;
    while (Folder(level).size() < PATH_MAX) ++level;
    return level;
  }
  // The folder at `level`, opened one name at a time for reading its entries.
  klonyx::UniqueFd Open(std::size_t level) const {
    const klonyx::UniqueFd held = OpenByNames(Folder(level));
    if (!held.valid()) return {};
    const std::string own = "/proc/self/fd/" + std::to_string(held.get());
    return klonyx::UniqueFd(::open(own.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  // Writes `content` to the file `name` of the folder at `level`; returns the file's path.
  std::string Write(std::size_t level, const std::string& name, const std::string& content) const {
    const klonyx::UniqueFd folder = Open(level);
    if (!folder.valid()) throw std::runtime_error("cannot open level " + std::to_string(level));
    WriteAt(folder.get(), name, content);
    return Folder(level) + name;
  }

 private:
  // Removes every entry of the open folder `folder` but its subfolders.
  static void EmptyOfFiles(int folder) {
    std::vector<std::string> names;
    DIR* listing = ::fdopendir(::dup(folder));
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
      if (entry->d_type != DT_DIR) names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const std::string& name : names) ::unlinkat(folder, name.c_str(), 0);
  }

  const std::string root_;
  const std::string name_;
  std::size_t levels_ = 0;
};
