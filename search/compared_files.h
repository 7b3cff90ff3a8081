// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <functional>
#include <string>
#include <unordered_map>

#include "platform/file_system.h"

namespace klonyx {

// What became of a file the user asked to erase.
enum class EraseOutcome {
  kErased,  // it was a verified copy and is gone
  kKept,    // it is still on disk: refused, or the system would not remove it
  kGone,    // nothing stands at its name any more
};

// Every file the search compared: its identity as it was when its content was read, the folder it
// was listed in, and the group it went into. Erasing goes through here, and only a verified copy
// is erased: see Erase.
class ComparedFiles {
 public:
  void Remember(const std::string& path, const klonyx::FileIdentity& identity,
                const klonyx::FileKey& folder, int group_id) {
    ShardOf(path)[path] = Compared{identity, folder, group_id};
  }
  void Clear();
  std::size_t Count() const;

  // Erases `duplicate` (a decoded path) as a copy of `source`, but only while both went into one
  // group, both are unchanged since they were compared, both still stand in the folders they were
  // listed in, and they are not one file under two names. Each is checked, and the duplicate
  // removed, through a descriptor of its folder, so no link swapped into a path between the check
  // and the erase can redirect it. When only a change time moved (another name of the file was
  // erased, its mode changed), the two are compared byte for byte again first. A duplicate that is
  // a link is removed itself, never its target.
  EraseOutcome Erase(const std::string& duplicate, const std::string& source) const;
  // Every check Erase makes, without erasing: true when Erase would remove `duplicate` now.
  bool SafeToErase(const std::string& duplicate, const std::string& source) const;

  // Called after every check has passed and just before the duplicate is removed; tests use it to
  // change the file system at the worst moment.
  std::function<void()> before_erase;

  // A compared file reached through its folder (defined where the erase is).
  struct Anchored;

 private:
  struct Compared {
    klonyx::FileIdentity identity;
    klonyx::FileKey folder;
    int group_id;
  };
  // Runs every check; kErased means "verified", and `copy` then holds the duplicate's folder.
  EraseOutcome Verify(const std::string& duplicate, const std::string& source,
                      Anchored& copy) const;
  using Shard = std::unordered_map<std::string, Compared>;
  // Files are kept in shards so that no rehash moves them all at once: with a million files one
  // would keep a window from answering for tens of milliseconds.
  static constexpr std::size_t kShards = 64;
  Shard& ShardOf(const std::string& path) { return shards_[ShardIndex(path)]; }
  const Compared* Find(const std::string& path) const;
  static std::size_t ShardIndex(const std::string& path) {
    return std::hash<std::string>()(path) % kShards;
  }
  std::array<Shard, kShards> shards_;
};

}  // namespace klonyx
