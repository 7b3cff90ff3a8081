// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/string_list.h"
#include "search/search_host.h"

namespace klonyx {

// The folder each scanned record was listed in, by identity, so that an erase can later insist on
// that very folder whatever its path leads to by then.
class RecordFolders {
 public:
  // Notes that the next record comes from `folder`.
  void Add(const klonyx::FileKey& folder);
  const klonyx::FileKey& Of(std::size_t record) const { return folders_[of_record_[record]]; }
  std::size_t Count() const { return of_record_.size(); }
  void Reverse();
  void Clear();

 private:
  std::vector<klonyx::FileKey> folders_;  // in the order they were listed
  std::vector<std::uint32_t> of_record_;  // per record: its folder in folders_
};

// Appends a file record for every regular file of `folder` (ending in '/'), and of its subfolders
// while host.SearchSubfolders() is true at the moment each subfolder is reached, and the folder
// each record was listed in.
//
// Entries come depth-first in the order the listing returns them, a subfolder's whole tree where
// its entry stands. Links are followed: a link to a file lists the file's size under the link's
// name, and a link to a folder is entered unless that folder was entered before during this scan:
// each folder is listed once, whatever the number of routes to it, so neither a loop nor a chain
// of links makes the scan endless. FIFOs, sockets, devices and broken links are left out;
// folders that cannot be listed add nothing. host.ProcessMessages() runs after each record.
void ScanFolder(const std::string& folder, klonyx::TStringList& file_list, RecordFolders& folders,
                SearchHost& host);

}  // namespace klonyx
