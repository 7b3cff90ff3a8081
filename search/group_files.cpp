// SPDX-License-Identifier: MIT
#include "group_files.h"

#include <vector>

#include "platform/file_system.h"

namespace klonyx {

std::string GroupFileName(const std::string& program_folder, int group_id) {
  return program_folder + std::to_string(group_id) + ".dgrp";
}

void DeleteGroupFiles(const std::string& folder, const std::function<void()>& process_messages,
                      BackgroundEraser* eraser) {
  const auto let_events_run = [&] {
    if (process_messages) process_messages();
  };
  std::vector<std::string> group_files;
  // Links are followed only to tell a folder; `info` is null for a broken link.
  klonyx::ListFolder(
      folder, klonyx::Follow::kLinks, [&](std::string_view name, const struct stat* info) {
        if (name.ends_with(".dgrp") && (info == nullptr || !S_ISDIR(info->st_mode))) {
          group_files.emplace_back(name);
        }
        let_events_run();
      });
  klonyx::FileKey listed;
  const klonyx::UniqueFd handed_from =
      eraser != nullptr ? klonyx::OpenFolder(folder, listed) : klonyx::UniqueFd();
  for (const auto& name : group_files) {
    if (!handed_from.valid() || !eraser->Take(handed_from.get(), name))
      klonyx::DeleteFile(folder + name);
    let_events_run();
  }
  if (eraser != nullptr) eraser->EraseTaken();
}

}  // namespace klonyx
