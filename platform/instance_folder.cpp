// SPDX-License-Identifier: MIT
#include "instance_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/background_eraser.h"
#include "platform/erase_records.h"
#include "platform/error.h"
#include "platform/group_file_extension.h"

namespace klonyx {
namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
  throw Exception(FileErrorMessage("Cannot create file", path, error));
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// As MakeOwnFolder names instance folders: "<pid>" or "<pid>-<n>".
bool IsInstanceName(std::string_view name) {
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return AllDigits(name);
  return AllDigits(name.substr(0, dash)) && AllDigits(name.substr(dash + 1));
}

// Removes the entries of `folder` named as group files that are not folders.
void RemoveGroupFileEntries(int folder) {
  for (const std::string& name : EntryNames(folder)) {
    struct stat info {};
    if (name.ends_with(kGroupFileExtension) &&
        ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
      ::unlinkat(folder, name.c_str(), 0);
  }
}

// The folder `name` of `parent`, open and locked, when it is a real folder of this user that no
// running instance holds.
UniqueFd LockDeadInstance(int parent, const std::string& name) {
  UniqueFd folder(OpenFolderAt(parent, name, Follow::kNoLinks));
  struct stat info {};
  if (!folder.valid() || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid() ||
      ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 || !NamesOpenEntry(parent, name, folder.get()))
    return UniqueFd();
  return folder;
}

}  // namespace

void RemoveGroupFilesIn(int folder) {
  RemoveGroupFileEntries(folder);
  for (const std::string& name : EntryNames(folder)) {
    if (!name.starts_with(kErasingFolderPrefix)) continue;
    const UniqueFd left(OpenFolderAt(folder, name, Follow::kNoLinks));
    if (!left.valid()) continue;  // no folder, or a link
    RemoveGroupFileEntries(left.get());
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);  // only when that emptied it
  }
}

InstanceFolder::InstanceFolder() : top_(OpenLockedTopFolder()) {
  try {
    MakeOwnFolder();
  } catch (const Exception&) {
    RemoveTopFolderIfEmpty(top_);
    throw;
  }
  ::flock(top_.folder.get(), LOCK_UN);
  ClearDeadInstances();
}

void InstanceFolder::MakeOwnFolder() {
  // Another instance of this process, or one whose folder is being removed, may hold a name:
  // the next one is tried. The lock is taken before the name is trusted, and the name must still
  // lead to the locked folder, since a dead instance's folder is removed while it is locked. Any
  // other failure (no descriptor left, say) is the one shown, and the folder made for it is
  // removed.
  const int parent = top_.folder.get();
  const std::string pid = std::to_string(::getpid());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = attempt == 0 ? pid : pid + "-" + std::to_string(attempt);
    const std::string path = top_.path + "/" + name;
    if (::mkdirat(parent, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      Fail(path, errno);
    }
    const auto remove_and_fail = [&](int error) {
      ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
      Fail(path, error);
    };
    UniqueFd folder(OpenFolderAt(parent, name, Follow::kNoLinks));
    if (!folder.valid()) {
      if (errno == ENOENT) continue;  // taken for a dead instance's and removed already
      remove_and_fail(errno);
    }
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) continue;  // held by an instance that is removing it
      remove_and_fail(errno);
    }
    if (!NamesOpenEntry(parent, name, folder.get())) continue;
    if (const int error = PrivacyError(folder.get())) remove_and_fail(error);
    folder_ = std::move(folder);
    name_ = std::move(name);
    path_ = path + "/";
    held_.emplace(path_, folder_.get());
    return;
  }
  Fail(top_.path, EEXIST);
}

void InstanceFolder::ClearDeadInstances() {
  const int parent = top_.folder.get();
  for (const std::string& name : EntryNames(parent)) {
    if (name == name_ || !IsInstanceName(name)) continue;
    const UniqueFd dead = LockDeadInstance(parent, name);
    if (!dead.valid()) continue;
    // Files its erases left under hidden names go back first; a record not settled keeps the
    // folder for a later try.
    if (!PutBackErasedFiles(dead.get(), left_hidden_)) continue;
    RemoveGroupFilesIn(dead.get());
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);  // only when nothing else was in it
  }
}

InstanceFolder::~InstanceFolder() {
  held_.reset();
  // A file that could not go back keeps its record: the folder then stays for the next start.
  std::vector<std::string> left_hidden;
  if (!PutBackErasedFiles(folder_.get(), left_hidden)) return;
  RemoveGroupFilesIn(folder_.get());
  const bool removed = ::unlinkat(top_.folder.get(), name_.c_str(), AT_REMOVEDIR) == 0;
  folder_.reset();
  if (removed) RemoveTopFolderIfEmpty(top_);
}

}  // namespace klonyx
