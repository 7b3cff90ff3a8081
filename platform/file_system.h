// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace klonyx {

// Owns one file descriptor and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// What identifies one file's content as the program last saw it: the same device and inode is the
// same file under any name; size and change times tell whether it was changed.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static FileIdentity Of(const struct stat& info);
  bool SameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
  bool operator==(const FileIdentity& other) const;
};

enum class Follow { kLinks, kNoLinks };

// Calls `visit(name, info)` for every entry of `folder` but "." and "..", in the order the listing
// returns them, with the entry's status (links followed or not). An entry whose status cannot be
// read is passed with `info == nullptr`. Returns false when the folder cannot be listed.
bool ListFolder(const std::string& folder, Follow follow,
                const std::function<void(std::string_view name, const struct stat* info)>& visit);

// Opens a regular file for reading for comparison, held exclusively (flock) so no second open of
// the same file succeeds meanwhile. Special files are refused without blocking. Invalid on any
// failure.
UniqueFd OpenExclusive(const std::string& path);

// True when `path` names a regular file, after following links.
bool FileExists(const std::string& path);

// Status of `path` after following links; false when it cannot be read.
bool StatPath(const std::string& path, FileIdentity& identity);

// Removes the name `path` (a link itself, never its target). True on success.
bool DeleteFile(const std::string& path);

// Writes all of `data`; false when the file took fewer bytes.
bool WriteAll(int fd, std::string_view data);
// Reads from the current offset to the end into `data`; false on a read error.
bool ReadAll(int fd, std::string& data);
// Reads up to `size` bytes, retrying short reads until end of file; returns bytes read or -1.
long ReadFull(int fd, char* buffer, size_t size);

}  // namespace klonyx
