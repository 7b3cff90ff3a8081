// SPDX-License-Identifier: MIT
#include "group_files.h"

#include <dirent.h>
#include <sys/stat.h>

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
  // The listing tells most entries' types; only a link, or an entry of a file system that does not
  // tell, costs a status call. Links are followed only to tell a folder: a broken one goes.
  const auto is_folder = [&](std::string_view name, unsigned char type) {
    if (type != DT_LNK && type != DT_UNKNOWN) return type == DT_DIR;
    struct stat info {};
    return ::stat((folder + std::string(name)).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  };
  klonyx::ListFolderNames(folder, [&](std::string_view name, unsigned char type) {
    if (name.ends_with(".dgrp") && !is_folder(name, type)) group_files.emplace_back(name);
    let_events_run();
  });
  // Names are taken, or erased, relative to the folder: no walk of its path for each file.
  klonyx::FileKey listed;
  const klonyx::UniqueFd opened = klonyx::OpenFolder(folder, listed);
  for (const auto& name : group_files) {
    if (!opened.valid()) {
      klonyx::DeleteFile(folder + name);
    } else if (eraser == nullptr || !eraser->Take(opened.get(), name)) {
      klonyx::RemoveEntry(opened.get(), name);
    }
    let_events_run();
  }
  if (eraser != nullptr) eraser->EraseTaken();
}

}  // namespace klonyx
