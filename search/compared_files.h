// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <unordered_map>

#include "platform/file_system.h"

// The identity of every file the search compared, as it was when its content was read. A file is
// erased only while it and its group's source are both still exactly what was compared, and still
// two different files: a file edited, replaced or moved since then never loses its last copy.
class ComparedFiles {
 public:
  void Remember(const std::string& path, const klonyx::FileIdentity& identity) {
    identities_[path] = identity;
  }
  void Clear() { identities_.clear(); }
  size_t Count() const { return identities_.size(); }

  // True when `duplicate` and `source` (decoded paths) are both unchanged since they were compared
  // and are not the same file.
  bool SafeToErase(const std::string& duplicate, const std::string& source) const;

 private:
  bool Unchanged(const std::string& path, klonyx::FileIdentity& now) const;

  std::unordered_map<std::string, klonyx::FileIdentity> identities_;
};
