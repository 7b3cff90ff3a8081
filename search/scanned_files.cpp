// SPDX-License-Identifier: MIT
#include "scanned_files.h"

#include <algorithm>
#include <stdexcept>

#include "search/records.h"

namespace klonyx {

ScannedFiles::ScannedFiles(TStringList& working_list) : working_list_(working_list) {
  // Entry i of files_ describes record i of the list, which holds only if both start at 0.
  if (!working_list_.Empty())
    throw std::logic_error("scanned files start from an empty working list");
}

std::uint32_t ScannedFiles::AddFolder(std::string path, const FileKey& id) {
  folders_.push_back(FolderEntry{std::move(path), id});
  return static_cast<std::uint32_t>(folders_.size() - 1);
}

void ScannedFiles::AddFile(std::uint32_t folder, std::string_view record, std::uint64_t size) {
  // A size of 5368709120 (5 GiB) is kept as low half 1073741824 and high half 1; FileEntry::Size
  // joins them again.
  files_.push_back(
      FileEntry{static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size >> 32), folder});
  working_list_.Add(record);
}

std::string_view ScannedFiles::Record(std::size_t file) const {
  const TStringList::Storage& records = working_list_.Items();
  // A record added, removed or moved elsewhere would hand out another file's name.
  if (records.size() != files_.size())
    throw std::logic_error("the working list changed under the scanned files");
  return records[file];
}

std::string_view ScannedFiles::EscapedName(std::size_t file) const {
  return RecordNameView(Record(file));
}

std::string ScannedFiles::Name(std::size_t file) const {
  return DecodeRecordPath(EscapedName(file));
}

std::string ScannedFiles::Path(std::size_t file) const {
  // The folder's path is kept raw and ends in '/', so only the name needs decoding and no
  // separator is added.
  std::string path = FolderPath(FolderOf(file));
  AppendDecodedRecordPath(path, EscapedName(file));
  return path;
}

void ScannedFiles::Reverse() {
  // Both orders turn together so that an index still names one file. The folders stay put, as the
  // entries refer to them by index.
  std::reverse(files_.begin(), files_.end());
  working_list_.Reverse();
}

}  // namespace klonyx
