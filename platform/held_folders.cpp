// SPDX-License-Identifier: MIT
#include "held_folders.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace klonyx {

namespace {

struct Held {
  std::string path;  // ends in '/'
  int folder;
};

// A process has one instance folder or, in tests, a few: a list is enough.
std::mutex held_mutex;
std::vector<Held> held;

}  // namespace

HeldFolder::HeldFolder(std::string path, int folder) : path_(std::move(path)) {
  const std::lock_guard lock(held_mutex);
  held.push_back({path_, folder});
}

HeldFolder::~HeldFolder() {
  const std::lock_guard lock(held_mutex);
  std::erase_if(held, [&](const Held& entry) { return entry.path == path_; });
}

EntryName Anchored(const std::string& path) {
  const std::lock_guard lock(held_mutex);
  for (const Held& entry : held) {
    const std::string_view folder(entry.path);
    if (path.starts_with(folder)) {
      const std::string rest = path.substr(folder.size());
      return {entry.folder, rest.empty() ? std::string(".") : rest};
    }
    if (path == folder.substr(0, folder.size() - 1)) return {entry.folder, "."};
  }
  return {AT_FDCWD, path};
}

}  // namespace klonyx
