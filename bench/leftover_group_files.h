// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/file_system.h"
#include "search/group_files.h"
#include "search/records.h"

namespace klonyx {

// Fills `folder` with `count` group files, as a previous search leaves them, written out to the
// disk (they are on it half a minute later anyway), for the next search to delete. With none, the
// disk is left alone: a sync waits for every other program's writes too.
inline bool WriteLeftoverGroupFiles(const std::string& folder, long count) {
  if (count == 0) return true;
  for (long id = 0; id < count; ++id) {
    const UniqueFd file(::open(GroupFileName(folder, static_cast<int>(id)).c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.valid() ||
        !WriteAll(file.get(), MakeFileRecord("/a previous search's duplicate", 1) + "\r\n")) {
      return false;
    }
  }
  const UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder_fd.valid() && ::syncfs(folder_fd.get()) == 0;
}

}  // namespace klonyx
