// SPDX-License-Identifier: MIT
#include "group_files.h"

#include <vector>

#include "platform/file_system.h"

std::string GroupFileName(const std::string& program_folder, int group_id) {
  return program_folder + std::to_string(group_id) + ".dgrp";
}

void DeleteGroupFiles(const std::string& folder) {
  std::vector<std::string> group_files;
  // Links are followed only to tell a folder; `info` is null for a broken link.
  klonyx::ListFolder(
      folder, klonyx::Follow::kLinks, [&](std::string_view name, const struct stat* info) {
        if (name.ends_with(".dgrp") && (info == nullptr || !S_ISDIR(info->st_mode))) {
          group_files.emplace_back(name);
        }
      });
  for (const auto& name : group_files) klonyx::DeleteFile(folder + name);
}
