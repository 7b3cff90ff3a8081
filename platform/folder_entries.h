// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace klonyx {

// What a folder's entries are, as the scan tells them apart: it needs no status fields of its own.
enum class EntryKind {
  kFolder,
  kRegularFile,
  kOther,  // a FIFO, socket or device, or an entry whose status cannot be read (a broken link)
};

struct EntryStatus {
  EntryKind kind = EntryKind::kOther;
  FileKey key;             // with kOther, zero
  std::uint64_t size = 0;  // st_size; with kOther, zero
};

// As ListFolder: calls `visit(name, status)` for every entry of `folder` but "." and "..", with
// its status, links followed or not. False when the folder cannot be listed; else `listed`, when
// given, receives the identity of the folder that was listed.
bool ListFolderEntries(
    const std::string& folder, Follow follow,
    const std::function<void(std::string_view name, const EntryStatus& status)>& visit,
    FileKey* listed = nullptr);

}  // namespace klonyx
