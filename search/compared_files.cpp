// SPDX-License-Identifier: MIT
#include "compared_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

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

// Slots of a shard's first table; every table is a power of two of them.
constexpr std::size_t kFirstSlots = 16;

}  // namespace

const char* ComparedFiles::Strings::Keep(std::string_view text) {
  if (text.size() > UINT32_MAX) throw std::length_error("ComparedFiles: path too long");
  const auto size = static_cast<std::uint32_t>(text.size());
  char* const kept = blocks_.Allocate(sizeof size + text.size());
  std::memcpy(kept, &size, sizeof size);
  std::memcpy(kept + sizeof size, text.data(), text.size());
  return kept;
}

std::string_view ComparedFiles::Strings::View(const char* kept) {
  std::uint32_t size = 0;
  std::memcpy(&size, kept, sizeof size);
  return {kept + sizeof size, size};
}

void ComparedFiles::Remember(std::string_view path, const klonyx::FileIdentity& identity,
                             const klonyx::FileKey& folder, int group_id) {
  if (files_.size() >= kNoFile || folders_.size() >= kNoFile) {
    throw std::length_error("ComparedFiles: too many files");
  }
  const std::size_t slash = path.rfind('/');
  const std::size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
  const std::uint32_t folder_index = FolderIndex(path.substr(0, name_at), folder);
  const PathHash hash = HashOf(path);
  Shard& shard = shards_[hash.shard];
  if (4 * (shard.used + 1) > 3 * shard.table.size()) Grow(shard);
  Slot& slot = shard.table[Probe(shard, hash.hash, path)];
  if (slot.file != kNoFile) {
    File& known = files_[slot.file];
    known.identity = identity;
    known.folder = folder_index;
    known.group_id = group_id;
    return;
  }
  files_.push_back(File{identity, strings_.Keep(path.substr(name_at)), folder_index, group_id});
  slot = Slot{static_cast<std::uint32_t>(files_.size() - 1), hash.hash};
  ++shard.used;
}

void ComparedFiles::Clear() {
  files_ = std::deque<File>();
  for (Shard& shard : shards_) shard = Shard();
  folders_ = std::vector<Folder>();
  folder_index_ = std::unordered_map<Folder, std::uint32_t, FolderHash>();
  strings_ = Strings();
}

std::uint32_t ComparedFiles::FolderIndex(std::string_view path, const klonyx::FileKey& key) {
  if (const auto known = folder_index_.find(Folder{path, key}); known != folder_index_.end()) {
    return known->second;
  }
  const Folder kept{Strings::View(strings_.Keep(path)), key};
  const auto index = static_cast<std::uint32_t>(folders_.size());
  folders_.push_back(kept);
  folder_index_.emplace(kept, index);
  return index;
}

bool ComparedFiles::HasPath(const File& file, std::string_view path) const {
  const std::string_view folder = folders_[file.folder].path;
  const std::string_view name = Strings::View(file.name);
  return path.size() == folder.size() + name.size() && path.starts_with(folder) &&
         path.ends_with(name);
}

ComparedFiles::PathHash ComparedFiles::HashOf(std::string_view path) {
  const std::size_t hash = std::hash<std::string_view>()(path);
  return {hash % kShards, static_cast<std::uint32_t>(hash / kShards)};
}

std::size_t ComparedFiles::Probe(const Shard& shard, std::uint32_t hash,
                                 std::string_view path) const {
  const std::size_t mask = shard.table.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = shard.table[at];
    if (slot.file == kNoFile || (slot.hash == hash && HasPath(files_[slot.file], path))) {
      return at;
    }
  }
}

void ComparedFiles::Grow(Shard& shard) {
  std::vector<Slot> table(std::max(kFirstSlots, 2 * shard.table.size()));
  const std::size_t mask = table.size() - 1;
  for (const Slot& slot : shard.table) {
    if (slot.file == kNoFile) continue;
    std::size_t at = slot.hash & mask;
    while (table[at].file != kNoFile) at = (at + 1) & mask;
    table[at] = slot;
  }
  shard.table = std::move(table);
}

std::optional<ComparedFiles::Compared> ComparedFiles::Find(std::string_view path) const {
  const PathHash hash = HashOf(path);
  const Shard& shard = shards_[hash.shard];
  if (shard.table.empty()) return std::nullopt;
  const Slot& slot = shard.table[Probe(shard, hash.hash, path)];
  if (slot.file == kNoFile) return std::nullopt;
  const File& file = files_[slot.file];
  return Compared{file.identity, folders_[file.folder].key, file.group_id};
}

EraseOutcome ComparedFiles::Verify(const std::string& duplicate, const std::string& source,
                                   Anchored& copy) const {
  const std::optional<Compared> duplicate_known = Find(duplicate);
  const std::optional<Compared> source_known = Find(source);
  if (!duplicate_known || !source_known || duplicate_known->group_id != source_known->group_id) {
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
      !source_compared.identity.Unchanged(original.now) ||
      duplicate_compared.identity.MayBeOneFile(source_compared.identity)) {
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
