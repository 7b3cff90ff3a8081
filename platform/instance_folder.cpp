// SPDX-License-Identifier: MIT
#include "instance_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/background_eraser.h"
#include "platform/erase_records.h"
#include "platform/error.h"

namespace klonyx {
namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
  throw Exception(FileErrorMessage("Cannot create file", path, error));
}

// Where the klonyx folder goes, and its name there.
struct Base {
  std::string folder;
  std::string name;
};

Base ChooseBase() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return {runtime, "klonyx"};
  const char* temp = std::getenv("TMPDIR");
  return {temp != nullptr && temp[0] == '/' ? temp : "/tmp",
          "klonyx-" + std::to_string(::geteuid())};
}

// 0 when `fd` is a folder of this user that nobody else may write, else why not.
int PrivacyError(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (info.st_uid != ::geteuid()) return EPERM;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return EACCES;
  return 0;
}

// Makes (or finds) the folder `name` in `parent` and opens it, never through a link.
UniqueFd OpenPrivateFolder(int parent, const std::string& name, const std::string& path) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) Fail(path, errno);
  UniqueFd folder(OpenFolderAt(parent, name, Follow::kNoLinks));
  if (!folder.valid()) Fail(path, errno);
  if (const int error = PrivacyError(folder.get())) Fail(path, error);
  return folder;
}

std::vector<std::string> EntryNames(int folder) {
  std::vector<std::string> names;
  ListFolderNames(folder, [&](std::string_view name, unsigned char) { names.emplace_back(name); });
  return names;
}

bool SameEntry(int parent, const std::string& name, int fd) {
  struct stat by_name {};
  struct stat held {};
  return ::fstatat(parent, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &held) == 0 && FileKey::Of(by_name) == FileKey::Of(held);
}

// Removes every entry of `folder` that is not itself a folder.
void RemoveFiles(int folder) {
  for (const std::string& name : EntryNames(folder)) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
      ::unlinkat(folder, name.c_str(), 0);
  }
}

// Removes the folders of instances that are no longer running: nobody holds their lock. Files
// their erases left under hidden names go back first; a folder with a record not settled stays.
void RemoveAbandonedFolders(int parent, std::vector<std::string>& left_hidden) {
  for (const std::string& name : EntryNames(parent)) {
    UniqueFd folder(OpenFolderAt(parent, name, Follow::kNoLinks));
    if (!folder.valid() || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (!PutBackErasedFiles(folder.get(), left_hidden)) continue;
    EmptyFolder(folder.get());
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

void EmptyFolder(int folder) {
  for (const std::string& name : EntryNames(folder)) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode)) {
      ::unlinkat(folder, name.c_str(), 0);
    } else if (name.starts_with(kErasingFolderPrefix)) {
      // An eraser's folder left behind by a program that stopped early: it holds only files.
      const UniqueFd left(OpenFolderAt(folder, name, Follow::kNoLinks));
      if (left.valid()) RemoveFiles(left.get());
      ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
  }
}

InstanceFolder::InstanceFolder() {
  const Base base = ChooseBase();
  const std::string parent_path = base.folder + (base.folder.ends_with('/') ? "" : "/") + base.name;
  UniqueFd base_folder = OpenFolderAt(AT_FDCWD, base.folder, Follow::kLinks);
  if (!base_folder.valid()) Fail(base.folder, errno);
  parent_ = OpenPrivateFolder(base_folder.get(), base.name, parent_path);
  RemoveAbandonedFolders(parent_.get(), left_hidden_);

  // Another instance of this process, or one whose folder is being removed, may hold a name:
  // the next one is tried. The lock is taken before the name is trusted, and the name must still
  // lead to the locked folder, since an abandoned folder is removed while it is locked. Any other
  // failure (no descriptor left, say) is the one shown, and the folder made for it is removed.
  const std::string pid = std::to_string(::getpid());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = attempt == 0 ? pid : pid + "-" + std::to_string(attempt);
    const std::string path = parent_path + "/" + name;
    if (::mkdirat(parent_.get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      Fail(path, errno);
    }
    const auto remove_and_fail = [&](int error) {
      ::unlinkat(parent_.get(), name.c_str(), AT_REMOVEDIR);
      Fail(path, error);
    };
    UniqueFd folder(OpenFolderAt(parent_.get(), name, Follow::kNoLinks));
    if (!folder.valid()) {
      if (errno == ENOENT) continue;  // taken for abandoned and removed already
      remove_and_fail(errno);
    }
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) continue;  // held by an instance that is removing it
      remove_and_fail(errno);
    }
    if (!SameEntry(parent_.get(), name, folder.get())) continue;
    if (const int error = PrivacyError(folder.get())) remove_and_fail(error);
    folder_ = std::move(folder);
    name_ = std::move(name);
    path_ = path + "/";
    held_.emplace(path_, folder_.get());
    return;
  }
  Fail(parent_path, EEXIST);
}

InstanceFolder::~InstanceFolder() {
  // A file that could not go back keeps its record: the folder then stays for the next start.
  std::vector<std::string> left_hidden;
  if (!PutBackErasedFiles(folder_.get(), left_hidden)) return;
  EmptyFolder(folder_.get());
  ::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR);
}

}  // namespace klonyx
