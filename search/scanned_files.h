// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/string_list.h"

namespace klonyx {

// What the scan found, typed, one entry per record of the working list and in its order: the
// comparison reads sizes, names, paths and folders from here instead of parsing the records' text
// back. Each folder's path is kept once; a file's name is read from its own record, so each file
// keeps only its size and folder here.
//
// The working list is filled through AddFile and reversed through Reverse only, so the two cannot
// fall out of step; a list changed behind its back is told by a throw of std::logic_error when a
// name is read, never by a wrong name.
class ScannedFiles {
 public:
  // `working_list` must be empty and outlive this.
  explicit ScannedFiles(TStringList& working_list);
  ScannedFiles(const ScannedFiles&) = delete;
  ScannedFiles& operator=(const ScannedFiles&) = delete;

  // A folder whose files come next: its path (raw bytes, ending in '/') and the identity of the
  // folder as it was listed, which an erase later insists on.
  std::uint32_t AddFolder(std::string path, const FileKey& id);
  // Appends `record`, a file record as the scan makes it (MakeScannedRecord), to the working list,
  // for a file of `size` bytes in `folder`.
  void AddFile(std::uint32_t folder, std::string_view record, std::uint64_t size);

  std::size_t Count() const { return files_.size(); }
  std::uint64_t Size(std::size_t file) const { return files_[file].Size(); }
  // The file's name as its record keeps it, escaped (EscapeRecordPath); valid while the working
  // list is only added to or reversed.
  std::string_view EscapedName(std::size_t file) const;
  // The file's name as the file system knows it.
  std::string Name(std::size_t file) const;
  // The path the file was found under, as the file system knows it.
  std::string Path(std::size_t file) const;
  const FileKey& Folder(std::size_t file) const { return folders_[files_[file].folder].id; }

  // The folders the files were listed in: a file's folder, and each folder's path (ending in '/')
  // and identity as it was listed.
  std::uint32_t FolderOf(std::size_t file) const { return files_[file].folder; }
  std::size_t FolderCount() const { return folders_.size(); }
  const std::string& FolderPath(std::uint32_t folder) const { return folders_[folder].path; }
  const FileKey& FolderKey(std::uint32_t folder) const { return folders_[folder].id; }

  // Reverses the files' order, and the working list's with it.
  void Reverse();

 private:
  struct FolderEntry {
    std::string path;
    FileKey id;
  };
  // The size in two halves, so that an entry takes 12 bytes, not 16.
  struct FileEntry {
    std::uint32_t size_low;
    std::uint32_t size_high;
    std::uint32_t folder;
    std::uint64_t Size() const { return (std::uint64_t{size_high} << 32) | size_low; }
  };
  static_assert(sizeof(FileEntry) == 12, "a search keeps an entry for every file it lists");

  std::string_view Record(std::size_t file) const;

  TStringList& working_list_;
  // Storage that grows without moving what it holds: a million files would otherwise be copied
  // at once, stalling a window and holding them twice for a moment.
  std::deque<FolderEntry> folders_;
  std::deque<FileEntry> files_;
};

}  // namespace klonyx
