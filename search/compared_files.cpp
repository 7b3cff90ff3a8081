// SPDX-License-Identifier: MIT
#include "compared_files.h"

const ComparedFiles::Compared* ComparedFiles::Unchanged(const std::string& path,
                                                        klonyx::FileIdentity& now) const {
  const auto known = compared_.find(path);
  if (known == compared_.end() || !klonyx::StatPath(path, now) ||
      !(now == known->second.identity)) {
    return nullptr;
  }
  return &known->second;
}

bool ComparedFiles::SafeToErase(const std::string& duplicate, const std::string& source) const {
  klonyx::FileIdentity duplicate_now;
  klonyx::FileIdentity source_now;
  const Compared* compared_duplicate = Unchanged(duplicate, duplicate_now);
  const Compared* compared_source = Unchanged(source, source_now);
  return compared_duplicate != nullptr && compared_source != nullptr &&
         compared_duplicate->group_id == compared_source->group_id &&
         !duplicate_now.SameFile(source_now);
}
