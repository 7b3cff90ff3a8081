// SPDX-License-Identifier: MIT
#include "top_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/error.h"

namespace klonyx {
namespace {

// What the marker holds: a line no user file is likely to be, checked byte for byte.
constexpr std::string_view kMarkerText = "klonyx private folder 1\n";
// Names tried in one location before giving up: klonyx, klonyx-2, ...
constexpr int kNamesTried = 100;
// Another instance holds the lock only while it makes or removes a folder.
constexpr auto kLockWait = std::chrono::seconds(2);

[[noreturn]] void Fail(const std::string& path, int error) {
  throw Exception(FileErrorMessage("Cannot create file", path, error));
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder + (folder.ends_with('/') ? "" : "/") + name;
}

// Where the top folder goes, and the first name it is given there.
struct Location {
  UniqueFd folder;
  std::string path;
  std::string name;
};

// The runtime folder, unless there is none, it is no folder or it is not this user's: root
// running with a user's environment must leave nothing there that locks the user out.
std::optional<Location> RuntimeLocation() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  UniqueFd folder = OpenFolderAt(AT_FDCWD, runtime, Follow::kLinks);
  if (!folder.valid()) {
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return std::nullopt;
    Fail(runtime, errno);
  }
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0) Fail(runtime, errno);
  if (info.st_uid != ::geteuid()) return std::nullopt;
  return Location{std::move(folder), runtime, "klonyx"};
}

Location TemporaryLocation() {
  const char* temp = std::getenv("TMPDIR");
  const std::string path = temp != nullptr && temp[0] == '/' ? temp : "/tmp";
  UniqueFd folder = OpenFolderAt(AT_FDCWD, path, Follow::kLinks);
  if (!folder.valid()) Fail(path, errno);
  return Location{std::move(folder), path, "klonyx-" + std::to_string(::geteuid())};
}

bool IsPrivate(int fd) {
  return PrivacyError(fd) == 0;
}

bool HasMarker(int folder) {
  const UniqueFd marker = OpenFileAt(folder, kTopFolderMarker, Access::kRead);
  struct stat info {};
  if (!marker.valid() || ::fstat(marker.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != ::geteuid() || info.st_size != static_cast<off_t>(kMarkerText.size()))
    return false;
  std::string text;
  return ReadAll(marker.get(), text) && text == kMarkerText;
}

bool WriteMarker(int folder) {
  const UniqueFd marker = CreateNewFileAt(folder, kTopFolderMarker);
  if (marker.valid() && WriteAll(marker.get(), kMarkerText)) return true;
  const int error = errno;
  ::unlinkat(folder, kTopFolderMarker, 0);
  errno = error;
  return false;
}

bool LockSoon(int fd) {
  const auto give_up = std::chrono::steady_clock::now() + kLockWait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A name beside the top folder's for making it; random, so that nobody can hold it in advance.
// getrandom needs no descriptor, which may be the one thing missing.
std::string BuildingName() {
  static std::atomic<unsigned> next{0};
  unsigned long long part = 0;
  if (::getrandom(&part, sizeof part, 0) != static_cast<ssize_t>(sizeof part)) part = 0;
  return ".klonyx-new-" + std::to_string(::getpid()) + "-" + std::to_string(next++) + "-" +
         std::to_string(part);
}

// Makes the folder `name` in `location` with its marker in it, and opens it. It is made under a
// name of its own and given `name` only once marked, so no other instance ever finds it unmarked
// and takes it for a folder of the user's. Invalid with errno set (EEXIST: the name is taken).
UniqueFd MakeMarkedFolder(int location, const std::string& name) {
  std::string building;
  for (int attempt = 0;; ++attempt) {
    building = BuildingName();
    if (::mkdirat(location, building.c_str(), 0700) == 0) break;
    if (errno != EEXIST || attempt == 10) return UniqueFd();
  }
  UniqueFd folder = OpenFolderAt(location, building, Follow::kNoLinks);
  const auto discard = [&] {
    const int error = errno;
    if (folder.valid()) ::unlinkat(folder.get(), kTopFolderMarker, 0);
    ::unlinkat(location, building.c_str(), AT_REMOVEDIR);
    errno = error;
    return UniqueFd();
  };
  if (!folder.valid()) return discard();
  if (!IsPrivate(folder.get())) {
    errno = EACCES;
    return discard();
  }
  if (!WriteMarker(folder.get())) return discard();
  if (RenameEntryNoReplace(location, building, location, name)) return folder;
  if (errno != EINVAL) return discard();
  // The file system cannot rename without replacing (FUSE): the folder is made under its name
  // and marked at once. An instance starting in between takes the next name; nothing is lost.
  discard();
  if (::mkdirat(location, name.c_str(), 0700) != 0) return UniqueFd();
  folder = OpenFolderAt(location, name, Follow::kNoLinks);
  if (!folder.valid()) return UniqueFd();
  if (IsPrivate(folder.get())) {
    if (WriteMarker(folder.get())) return folder;
  } else {
    errno = EACCES;
  }
  const int error = errno;
  ::unlinkat(location, name.c_str(), AT_REMOVEDIR);  // made just now, and empty
  errno = error;
  return UniqueFd();
}

enum class Foreign { kTryNext, kLeave };

// The top folder in `location`, locked: made, or found marked; it takes over the location's
// descriptor. Empty when the first name is held by another user and `foreign` says to leave the
// location then.
std::optional<TopFolder> OpenLockedIn(Location& location, Foreign foreign) {
  const int base = location.folder.get();
  int index = 0;
  // A folder removed by the last instance to close, or made again meanwhile, is looked at again:
  // a bounded number of times, so that nothing can keep this loop going.
  for (int look = 0; index < kNamesTried && look < 10 * kNamesTried; ++look) {
    const std::string name =
        index == 0 ? location.name : location.name + "-" + std::to_string(index + 1);
    const std::string path = Join(location.path, name);
    UniqueFd folder = MakeMarkedFolder(base, name);
    if (!folder.valid()) {
      if (errno != EEXIST) Fail(path, errno);
      struct stat info {};
      if (::fstatat(base, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        Fail(path, errno);
      }
      if (S_ISDIR(info.st_mode) && info.st_uid != ::geteuid() && index == 0 &&
          foreign == Foreign::kLeave)
        return std::nullopt;
      if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        ++index;
        continue;
      }
      folder = OpenFolderAt(base, name, Follow::kNoLinks);
      if (!folder.valid()) {
        if (errno == ENOENT) continue;
        ++index;
        continue;
      }
    }
    // The marker is read under the lock: an instance removing the folder takes its marker away
    // under the same lock, just before the folder.
    if (!LockSoon(folder.get())) {
      ++index;
      continue;
    }
    if (!NamesOpenEntry(base, name, folder.get())) continue;
    if (!IsPrivate(folder.get()) || !HasMarker(folder.get())) {
      ++index;
      continue;
    }
    return TopFolder{std::move(location.folder), std::move(folder), name, path};
  }
  Fail(Join(location.path, location.name), EEXIST);
}

}  // namespace

int PrivacyError(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (info.st_uid != ::geteuid()) return EPERM;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return EACCES;
  return 0;
}

TopFolder OpenLockedTopFolder() {
  if (std::optional<Location> runtime = RuntimeLocation()) {
    if (std::optional<TopFolder> top = OpenLockedIn(*runtime, Foreign::kLeave))
      return *std::move(top);
  }
  Location temporary = TemporaryLocation();
  return *OpenLockedIn(temporary, Foreign::kTryNext);
}

void RemoveTopFolderIfEmpty(const TopFolder& top) {
  const int folder = top.folder.get();
  if (!LockSoon(folder)) return;
  bool only_marker = true;
  const bool listed = ListFolderNames(folder, [&](std::string_view name, unsigned char) {
    if (name != kTopFolderMarker) only_marker = false;
  });
  if (listed && only_marker && NamesOpenEntry(top.base.get(), top.name, folder) &&
      ::unlinkat(folder, kTopFolderMarker, 0) == 0 &&
      ::unlinkat(top.base.get(), top.name.c_str(), AT_REMOVEDIR) != 0) {
    WriteMarker(folder);  // still ours and in use: marked again
  }
  ::flock(folder, LOCK_UN);
}

}  // namespace klonyx
