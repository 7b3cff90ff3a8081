// SPDX-License-Identifier: MIT
#include "folder_entries.h"

#include <sys/stat.h>

namespace klonyx {

// Narrows each status that ListFolder reads to a kind, key and size on its way to `visit`; the
// result and `listed` are ListFolder's own.
bool ListFolderEntries(
    const std::string& folder, Follow follow,
    const std::function<void(std::string_view name, const EntryStatus& status)>& visit,
    FileKey* listed) {
  return ListFolder(
      folder, follow,
      [&](std::string_view name, const struct stat* info) {
        EntryStatus status;
        // A null `info`, or a link itself under Follow::kNoLinks, keeps the defaults and still
        // reaches `visit` as kOther.
        if (info != nullptr && (S_ISDIR(info->st_mode) || S_ISREG(info->st_mode))) {
          status.kind = S_ISDIR(info->st_mode) ? EntryKind::kFolder : EntryKind::kRegularFile;
          status.key = FileKey::Of(*info);
          status.size = static_cast<std::uint64_t>(info->st_size);
        }
        visit(name, status);
      },
      listed);
}

}  // namespace klonyx
