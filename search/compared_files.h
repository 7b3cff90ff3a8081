// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <unordered_map>

#include "platform/file_system.h"

// The identity of every file the search compared, as it was when its content was read, and the
// group it went into. A file is erased only while it and its group's source are both still exactly
// what was compared, still two different files, and found equal by the search: a file edited,
// replaced or moved since then, or listed with another group's source, never loses its last copy.
class ComparedFiles {
 public:
  void Remember(const std::string& path, const klonyx::FileIdentity& identity, int group_id = 0) {
    compared_[path] = Compared{identity, group_id};
  }
  void Clear() { compared_.clear(); }
  size_t Count() const { return compared_.size(); }

  // True when `duplicate` and `source` (decoded paths) went into one group, are both unchanged
  // since they were compared and are not the same file.
  bool SafeToErase(const std::string& duplicate, const std::string& source) const;

 private:
  struct Compared {
    klonyx::FileIdentity identity;
    int group_id;
  };
  // The file as it was compared, or null when it was not or has changed since.
  const Compared* Unchanged(const std::string& path, klonyx::FileIdentity& now) const;

  std::unordered_map<std::string, Compared> compared_;
};
