// SPDX-License-Identifier: MIT
#include "folder_scan.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "platform/erase_records.h"
#include "platform/file_system.h"
#include "platform/kernel_interfaces.h"
#include "search/folder_lister.h"
#include "search/records.h"

namespace klonyx {

namespace {

class FolderScanner {
 public:
  FolderScanner(ScannedFiles& files, SearchHost& host, std::size_t listers)
      : files_(files), host_(host), lister_(listers, host.SearchSubfolders()) {}

  // `folder` must end in '/', since names are appended to it directly.
  void Scan(const std::string& folder, klonyx::FileKey id) {
    entered_.insert(id);
    ScanListed(folder, klonyx::EscapeRecordPath(folder));
  }

 private:
  bool WillEnter(const FolderListing::Entry& entry) const {
    return entry.is_folder && host_.SearchSubfolders() && !entered_.contains(entry.id);
  }

  // The whole listing is read before anything is entered, so only one folder is open at a time
  // however deep the tree.
  void ScanListed(const std::string& folder, const std::string& escaped_folder) {
    const FolderListing listing = lister_.Take(folder);
    if (!listing.listed) return;
    // The subfolders to be entered, as things stand, are listed ahead while this one is read.
    const auto subfolder_of = [&](std::string_view name) {
      return std::string(folder).append(name).append("/");
    };
    std::vector<std::string> ahead;
    std::vector<bool> asked(listing.entries.size());
    for (std::size_t at = 0; at < listing.entries.size(); ++at) {
      asked[at] = WillEnter(listing.entries[at]);
      if (asked[at]) ahead.push_back(subfolder_of(listing.Name(listing.entries[at])));
    }
    lister_.Ask(ahead);

    const bool has_files = std::any_of(listing.entries.begin(), listing.entries.end(),
                                       [](const FolderListing::Entry& e) { return !e.is_folder; });
    const std::uint32_t listed_index = has_files ? files_.AddFolder(folder, listing.folder) : 0;
    std::size_t next_ahead = 0;
    for (std::size_t at = 0; at < listing.entries.size(); ++at) {
      const FolderListing::Entry& entry = listing.entries[at];
      const std::string_view name = listing.Name(entry);
      if (entry.is_folder) {
        const std::string subfolder =
            asked[at] ? std::move(ahead[next_ahead++]) : subfolder_of(name);
        if (host_.SearchSubfolders() && entered_.insert(entry.id).second) {
          ScanListed(subfolder, escaped_folder + klonyx::EscapeRecordPath(name) + "/");
        } else {
          lister_.Forget(subfolder);  // and whatever workers listed under it
        }
      } else if (!klonyx::IsHiddenName(name)) {
        // A file under one of our hidden names is a user's file an erase left there, never a file
        // of its own: it is put back before a search, or said to be where it is.
        MakeScannedRecord(record_, escaped_folder, name, entry.size);
        files_.AddFile(listed_index, record_, entry.size);
        host_.WaitIfHeld();
      }
    }
  }

  std::string record_;  // the record being made
  ScannedFiles& files_;
  SearchHost& host_;
  std::unordered_set<klonyx::FileKey, klonyx::FileKeyHash> entered_;
  FolderLister lister_;
};

}  // namespace

void ScanFolder(const std::string& folder, ScannedFiles& files, SearchHost& host,
                std::size_t listers) {
  klonyx::FileKey id;
  if (!klonyx::StatFolder(folder, id)) return;
  if (klonyx::OnKernelInterface(folder)) return;
  FolderScanner(files, host, listers).Scan(folder, id);
}

}  // namespace klonyx
