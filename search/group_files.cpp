// SPDX-License-Identifier: MIT
#include "group_files.h"

#include <vector>

#include "platform/file_system.h"
#include "search/records.h"

namespace klonyx {

std::string GroupFileName(const std::string& program_folder, int group_id) {
  return std::string(program_folder).append(std::to_string(group_id)).append(kGroupFileExtension);
}

void DeleteGroupFiles(const std::string& folder, BackgroundEraser* eraser) {
  // The folder is opened once: its entries are listed, told apart and taken or erased through that
  // one descriptor, so nothing put in its place meanwhile is touched, and no path is walked again.
  klonyx::FileKey listed;
  const klonyx::UniqueFd opened = klonyx::OpenFolder(folder, listed);
  if (!opened.valid()) return;
  std::vector<std::string> group_files;
  // Links are followed only to tell a folder: a broken one goes.
  const auto is_folder = [&](std::string_view name, unsigned char type) {
    return klonyx::ListedAsFolder(opened.get(), name, type);
  };
  klonyx::ListFolderNames(opened.get(), [&](std::string_view name, unsigned char type) {
    if (name.ends_with(kGroupFileExtension) && !is_folder(name, type))
      group_files.emplace_back(name);
  });
  for (const auto& name : group_files) {
    if (eraser == nullptr || !eraser->Take(opened.get(), name)) {
      klonyx::RemoveEntry(opened.get(), name);
    }
  }
  if (eraser != nullptr) eraser->EraseTaken();
}

}  // namespace klonyx
