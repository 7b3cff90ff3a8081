// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace klonyx {

// What the scan found, typed, one entry per record of the working list and in its order: the
// comparison reads sizes, names, paths and folders from here instead of parsing the records' text
// back. Each folder's path is kept once; each file keeps its name and size.
class ScannedFiles {
 public:
  // A folder whose files come next: its path (raw bytes, ending in '/') and the identity of the
  // folder as it was listed, which an erase later insists on.
  std::uint32_t AddFolder(std::string path, const FileKey& id);
  void AddFile(std::uint32_t folder, std::string_view name, std::uint64_t size);

  std::size_t Count() const { return files_.size(); }
  std::uint64_t Size(std::size_t file) const { return files_[file].size; }
  std::string_view Name(std::size_t file) const {
    const FileEntry& entry = files_[file];
    return std::string_view(name_chunks_[entry.name_chunk])
        .substr(entry.name_start, entry.name_length);
  }
  // The path the file was found under, as the file system knows it.
  std::string Path(std::size_t file) const;
  const FileKey& Folder(std::size_t file) const { return folders_[files_[file].folder].id; }

  // The folders the files were listed in: a file's folder, and each folder's path (ending in '/')
  // and identity as it was listed.
  std::uint32_t FolderOf(std::size_t file) const { return files_[file].folder; }
  std::size_t FolderCount() const { return folders_.size(); }
  const std::string& FolderPath(std::uint32_t folder) const { return folders_[folder].path; }
  const FileKey& FolderKey(std::uint32_t folder) const { return folders_[folder].id; }

  // Reverses the files' order, as the working list is reversed.
  void Reverse();

 private:
  struct FolderEntry {
    std::string path;
    FileKey id;
  };
  struct FileEntry {
    std::uint64_t size;
    std::uint32_t folder;
    std::uint32_t name_chunk;
    std::uint32_t name_start;
    std::uint32_t name_length;
  };

  // Storage that grows without moving what it holds: a million files would otherwise be copied
  // at once, stalling a window and holding them twice for a moment.
  std::deque<FolderEntry> folders_;
  std::vector<std::string> name_chunks_;  // each filled to its first capacity, never beyond
  std::deque<FileEntry> files_;
};

}  // namespace klonyx
