// SPDX-License-Identifier: MIT
#include "compared_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/paths.h"

namespace klonyx {

// A compared file as it stands now, reached through the folder it was listed in.
struct ComparedFiles::Anchored {
  klonyx::UniqueFd folder;  // the very folder the file was listed in
  std::string name;
  klonyx::FileIdentity now;  // of the file the name leads to
  bool is_link = false;
};

namespace {

using Anchored = ComparedFiles::Anchored;

// Whether anything stands at `path` now, a broken link included.
EraseOutcome KeptIfPresent(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? EraseOutcome::kKept : EraseOutcome::kGone;
}

// Opens the folder of `path` and checks it is `folder`; then finds the regular file its name
// leads to. kErased means "found", anything else says why not.
EraseOutcome Anchor(const std::string& path, const klonyx::FileKey& folder, Anchored& found) {
  klonyx::FileKey opened;
  found.folder = klonyx::OpenFolder(klonyx::ExtractFilePath(path), opened);
  if (!found.folder.valid() || !(opened == folder)) return KeptIfPresent(path);
  found.name = klonyx::ExtractFileName(path);
  struct stat info {};
  if (!klonyx::StatEntry(found.folder.get(), found.name, klonyx::Follow::kNoLinks, info)) {
    return errno == ENOENT ? EraseOutcome::kGone : EraseOutcome::kKept;
  }
  found.is_link = S_ISLNK(info.st_mode);
  if (found.is_link &&
      !klonyx::StatEntry(found.folder.get(), found.name, klonyx::Follow::kLinks, info)) {
    return EraseOutcome::kKept;
  }
  if (!S_ISREG(info.st_mode)) return EraseOutcome::kKept;
  found.now = klonyx::FileIdentity::Of(info);
  return EraseOutcome::kErased;
}

// Reads both files to their end and compares them byte for byte; each must still be the file it
// was compared as.
bool SameContent(const Anchored& first, const klonyx::FileIdentity& first_compared,
                 const Anchored& second, const klonyx::FileIdentity& second_compared) {
  struct stat info {};
  int error = 0;
  const klonyx::UniqueFd a =
      klonyx::OpenRegularForReading(first.folder.get(), first.name, info, error);
  if (!a.valid() || !first_compared.Unchanged(klonyx::FileIdentity::Of(info))) return false;
  const klonyx::UniqueFd b =
      klonyx::OpenRegularForReading(second.folder.get(), second.name, info, error);
  if (!b.valid() || !second_compared.Unchanged(klonyx::FileIdentity::Of(info))) return false;
  constexpr std::size_t kBlock = 1 << 20;
  const auto buffer = std::make_unique_for_overwrite<char[]>(2 * kBlock);
  const auto size = static_cast<std::uint64_t>(first_compared.size);
  for (std::uint64_t offset = 0;; offset += kBlock) {
    const long got_a = klonyx::ReadAt(a.get(), buffer.get(), kBlock, offset, size);
    const long got_b = klonyx::ReadAt(b.get(), buffer.get() + kBlock, kBlock, offset, size);
    if (got_a < 0 || got_a != got_b ||
        std::memcmp(buffer.get(), buffer.get() + kBlock, static_cast<std::size_t>(got_a)) != 0) {
      return false;
    }
    if (got_a == 0) return true;
  }
}

}  // namespace

void ComparedFiles::Clear() {
  for (Shard& shard : shards_) shard.clear();
}

std::size_t ComparedFiles::Count() const {
  std::size_t count = 0;
  for (const Shard& shard : shards_) count += shard.size();
  return count;
}

const ComparedFiles::Compared* ComparedFiles::Find(const std::string& path) const {
  const Shard& shard = shards_[ShardIndex(path)];
  const auto known = shard.find(path);
  return known == shard.end() ? nullptr : &known->second;
}

EraseOutcome ComparedFiles::Verify(const std::string& duplicate, const std::string& source,
                                   Anchored& copy) const {
  const Compared* const duplicate_known = Find(duplicate);
  const Compared* const source_known = Find(source);
  if (duplicate_known == nullptr || source_known == nullptr ||
      duplicate_known->group_id != source_known->group_id) {
    return KeptIfPresent(duplicate);
  }
  const Compared& duplicate_compared = *duplicate_known;
  const Compared& source_compared = *source_known;

  if (const EraseOutcome found = Anchor(duplicate, duplicate_compared.folder, copy);
      found != EraseOutcome::kErased) {
    return found;
  }
  Anchored original;
  if (Anchor(source, source_compared.folder, original) != EraseOutcome::kErased ||
      !duplicate_compared.identity.Unchanged(copy.now) ||
      !source_compared.identity.Unchanged(original.now) || copy.now.SameFile(original.now)) {
    return EraseOutcome::kKept;
  }
  // Both are unchanged already; an identity that still differs differs in its change time.
  const bool change_times_moved =
      !(copy.now == duplicate_compared.identity) || !(original.now == source_compared.identity);
  if (change_times_moved &&
      !SameContent(copy, duplicate_compared.identity, original, source_compared.identity)) {
    return EraseOutcome::kKept;
  }
  return EraseOutcome::kErased;
}

bool ComparedFiles::SafeToErase(const std::string& duplicate, const std::string& source) const {
  Anchored copy;
  return Verify(duplicate, source, copy) == EraseOutcome::kErased;
}

EraseOutcome ComparedFiles::Erase(const std::string& duplicate, const std::string& source) const {
  Anchored copy;
  if (const EraseOutcome verified = Verify(duplicate, source, copy);
      verified != EraseOutcome::kErased) {
    return verified;
  }
  if (before_erase) before_erase();
  if (klonyx::RemoveEntry(copy.folder.get(), copy.name)) return EraseOutcome::kErased;
  return errno == ENOENT ? EraseOutcome::kGone : EraseOutcome::kKept;
}

}  // namespace klonyx
