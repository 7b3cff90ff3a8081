// SPDX-License-Identifier: MIT
#include "folder_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "search/records.h"

namespace klonyx {

namespace {

// One entry of a listing, its name kept in the listing's shared name buffer.
struct Entry {
  std::size_t name_start;
  std::size_t name_length;
  bool is_folder;
  klonyx::FileKey id;
  std::uint64_t size;
};

class FolderScanner {
 public:
  FolderScanner(klonyx::TStringList& file_list, ScannedFiles& files, SearchHost& host)
      : records_(file_list.Items()), files_(files), host_(host) {}

  void Scan(const std::string& folder, klonyx::FileKey id) {
    entered_.insert(id);
    ScanListed(folder, klonyx::EscapeRecordPath(folder));
  }

 private:
  // The whole listing is read before anything is entered, so only one folder is open at a time
  // however deep the tree.
  void ScanListed(const std::string& folder, const std::string& escaped_folder) {
    std::string names;
    std::vector<Entry> entries;
    std::size_t listed = 0;
    klonyx::FileKey listed_folder;
    klonyx::ListFolder(
        folder, klonyx::Follow::kLinks,
        [&](std::string_view name, const struct stat* info) {
          // A folder of many thousand entries takes a while to list.
          if (++listed % 1024 == 0) host_.ProcessMessages();
          if (info == nullptr) return;  // a broken link
          const bool is_folder = S_ISDIR(info->st_mode);
          if (!is_folder && !S_ISREG(info->st_mode)) return;
          entries.push_back(Entry{names.size(), name.size(), is_folder,
                                  klonyx::FileKey{info->st_dev, info->st_ino},
                                  static_cast<std::uint64_t>(info->st_size)});
          names.append(name);
        },
        &listed_folder);
    const bool has_files =
        std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return !e.is_folder; });
    const std::uint32_t listed_index = has_files ? files_.AddFolder(folder, listed_folder) : 0;
    for (const Entry& entry : entries) {
      const std::string_view name(names.data() + entry.name_start, entry.name_length);
      if (entry.is_folder) {
        if (host_.SearchSubfolders() && entered_.insert(entry.id).second) {
          std::string subfolder = folder;
          subfolder.append(name).append("/");
          ScanListed(subfolder, escaped_folder + klonyx::EscapeRecordPath(name) + "/");
        }
      } else {
        records_.push_back(MakeScannedRecord(escaped_folder, name, entry.size));
        files_.AddFile(listed_index, name, entry.size);
        host_.ProcessMessages();
      }
    }
  }

  TStringList::Storage& records_;
  ScannedFiles& files_;
  SearchHost& host_;
  std::unordered_set<klonyx::FileKey, klonyx::FileKeyHash> entered_;
};

}  // namespace

void ScanFolder(const std::string& folder, klonyx::TStringList& file_list, ScannedFiles& files,
                SearchHost& host) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  FolderScanner(file_list, files, host).Scan(folder, klonyx::FileKey{info.st_dev, info.st_ino});
}

}  // namespace klonyx
