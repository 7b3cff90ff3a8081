// SPDX-License-Identifier: MIT
#include "scanned_files.h"

#include <algorithm>

namespace klonyx {

// The number returned is the folder's place in folders_, which AddFile stores with each file.
// Folders are not removed or reordered, so it stays valid.
std::uint32_t ScannedFiles::AddFolder(std::string path, const FileKey& id) {
  folders_.push_back(FolderEntry{std::move(path), id});
  return static_cast<std::uint32_t>(folders_.size() - 1);
}

void ScannedFiles::AddFile(std::uint32_t folder, std::string_view name, std::uint64_t size) {
  // Chunks double up to 1 MiB: a small tree keeps a few kilobytes of names, not a megabyte.
  constexpr std::size_t kFirstChunk = 4 << 10;
  constexpr std::size_t kLargestChunk = 1 << 20;
  // A name is kept whole in one chunk, and a chunk is left before it would have to grow, so append
  // never moves names already stored.
  if (name_chunks_.empty() ||
      name_chunks_.back().size() + name.size() > name_chunks_.back().capacity()) {
    const std::size_t chunk = name_chunks_.empty()
                                  ? kFirstChunk
                                  : std::min(kLargestChunk, 2 * name_chunks_.back().capacity());
    // A name longer than the planned chunk gets one of its own length.
    name_chunks_.emplace_back().reserve(std::max(chunk, name.size()));
  }
  std::string& names = name_chunks_.back();
  // The entry is made before the append, while names.size() is still where this name will start.
  files_.push_back(FileEntry{size, folder, static_cast<std::uint32_t>(name_chunks_.size() - 1),
                             static_cast<std::uint32_t>(names.size()),
                             static_cast<std::uint32_t>(name.size())});
  names.append(name);
}

std::string ScannedFiles::Path(std::size_t file) const {
  const std::string& folder = folders_[files_[file].folder].path;
  const std::string_view name = Name(file);
  std::string path;
  path.reserve(folder.size() + name.size());
  path.append(folder).append(name);
  return path;
}

// Only the entries change places; their folder and chunk numbers still hold. File 0 becomes file
// Count() - 1, so file numbers taken earlier no longer fit.
void ScannedFiles::Reverse() {
  std::reverse(files_.begin(), files_.end());
}

}  // namespace klonyx
