// SPDX-License-Identifier: MIT
#include "compared_files.h"

bool ComparedFiles::Unchanged(const std::string& path, klonyx::FileIdentity& now) const {
  const auto known = identities_.find(path);
  return known != identities_.end() && klonyx::StatPath(path, now) && now == known->second;
}

bool ComparedFiles::SafeToErase(const std::string& duplicate, const std::string& source) const {
  klonyx::FileIdentity duplicate_now;
  klonyx::FileIdentity source_now;
  return Unchanged(duplicate, duplicate_now) && Unchanged(source, source_now) &&
         !duplicate_now.SameFile(source_now);
}
