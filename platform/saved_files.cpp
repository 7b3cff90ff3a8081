// SPDX-License-Identifier: MIT
#include "saved_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"

namespace klonyx {

// Checks run from cheap to costly, and the first to fail leaves the entry alone.
bool RemoveSavedFile(const std::string& folder, const std::string& name, std::string_view text) {
  FileKey key;
  const UniqueFd parent = OpenFolder(folder, key);
  if (!parent.valid()) return false;
  const UniqueFd file = OpenFileAt(parent.get(), name, Access::kRead);
  struct stat opened {};
  // A different size settles it before any content is read.
  if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      static_cast<std::size_t>(opened.st_size) != text.size()) {
    return false;
  }
  std::string held;
  if (!ReadAll(file.get(), held) || held != text) return false;
  struct stat named {};
  // The name may have passed to another file during the read; inode numbers repeat across devices,
  // so both are compared.
  if (!StatEntry(parent.get(), name, Follow::kNoLinks, named) || named.st_dev != opened.st_dev ||
      named.st_ino != opened.st_ino) {
    return false;
  }
  return RemoveEntry(parent.get(), name);
}

}  // namespace klonyx
