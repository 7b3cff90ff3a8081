// SPDX-License-Identifier: MIT
#include "scanned_files.h"

#include <algorithm>

namespace klonyx {

std::uint32_t ScannedFiles::AddFolder(std::string path, const FileKey& id) {
  folders_.push_back(FolderEntry{std::move(path), id});
  return static_cast<std::uint32_t>(folders_.size() - 1);
}

void ScannedFiles::AddFile(std::uint32_t folder, std::string_view name, std::uint64_t size) {
  files_.push_back(FileEntry{size, names_.size(), static_cast<std::uint32_t>(name.size()), folder});
  names_.append(name);
}

std::string ScannedFiles::Path(std::size_t file) const {
  const std::string& folder = folders_[files_[file].folder].path;
  const std::string_view name = Name(file);
  std::string path;
  path.reserve(folder.size() + name.size());
  path.append(folder).append(name);
  return path;
}

void ScannedFiles::Reverse() {
  std::reverse(files_.begin(), files_.end());
}

}  // namespace klonyx
