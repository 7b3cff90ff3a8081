// SPDX-License-Identifier: MIT
#include "fault_search.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace klonyx {

std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  std::vector<std::string> subfolders;
  klonyx::ListFolder(folder, klonyx::Follow::kNoLinks,
                     [&](std::string_view name, const struct stat* info) {
                       // An entry without stat data cannot be told apart as file or folder, so the
                       // result silently omits it.
                       if (info == nullptr) return;
                       if (S_ISDIR(info->st_mode)) {
                         // The slash is needed by the recursive call, which appends names
                         // directly: "d" in "/t/" becomes "/t/d/", then "/t/d/a".
                         subfolders.push_back(folder + std::string(name) + "/");
                       } else if (S_ISREG(info->st_mode)) {
                         files.insert(folder + std::string(name));
                       }
                     });
  // Recursion starts only after this folder's listing has ended.
  for (const std::string& subfolder : subfolders) files.merge(FilesBelow(subfolder));
  return files;
}

}  // namespace klonyx
