// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"
#include "platform/text_blocks.h"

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
  // Remembering a path again replaces what was remembered of it.
  void Remember(std::string_view path, const klonyx::FileIdentity& identity,
                const klonyx::FileKey& folder, int group_id);
  // Forgets every file and frees the memory they took.
  void Clear();
  std::size_t Count() const { return files_.size(); }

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
  // What is known of a remembered file.
  struct Compared {
    klonyx::FileIdentity identity;
    klonyx::FileKey folder;
    int group_id;
  };
  // Runs every check; kErased means "verified", and `copy` then holds the duplicate's folder.
  EraseOutcome Verify(const std::string& duplicate, const std::string& source,
                      Anchored& copy) const;
  std::optional<Compared> Find(std::string_view path) const;

  // A search remembers hundreds of thousands of files, so each is kept compactly: its name once,
  // and the path of its folder (up to the last '/') and the folder's identity once for all the
  // files listed in that folder.

  // Strings kept until Clear: each is its length (4 bytes) and then its bytes, in blocks that
  // never move, so a pointer to a kept string stays valid.
  class Strings {
   public:
    const char* Keep(std::string_view text);
    static std::string_view View(const char* kept);

   private:
    klonyx::TextBlocks blocks_;
  };
  struct Folder {
    std::string_view path;  // in strings_
    klonyx::FileKey key;
    bool operator==(const Folder&) const = default;
  };
  struct FolderHash {
    std::size_t operator()(const Folder& folder) const {
      return std::hash<std::string_view>()(folder.path) ^ klonyx::FileKeyHash()(folder.key);
    }
  };
  struct File {
    klonyx::FileIdentity identity;
    const char* name;      // in strings_
    std::uint32_t folder;  // index in folders_
    std::int32_t group_id;
  };
  std::uint32_t FolderIndex(std::string_view path, const klonyx::FileKey& key);
  bool HasPath(const File& file, std::string_view path) const;

  // Files are found by path through open-addressing tables of indexes in files_. The tables are
  // kept in shards, each grown on its own, so that no growth rehashes them all at once: with a
  // million files one table's rehash would keep a window from answering for tens of milliseconds.
  static constexpr std::size_t kShards = 64;
  static constexpr std::uint32_t kNoFile = UINT32_MAX;
  struct Slot {
    std::uint32_t file = kNoFile;
    std::uint32_t hash = 0;  // of the file's path, less the bits that chose its shard
  };
  struct Shard {
    std::vector<Slot> table;  // a power of two slots, at most 3/4 used
    std::size_t used = 0;
  };
  struct PathHash {
    std::size_t shard;
    std::uint32_t hash;
  };
  static PathHash HashOf(std::string_view path);
  // The slot of `path` in `shard`, or the free slot where it would go.
  std::size_t Probe(const Shard& shard, std::uint32_t hash, std::string_view path) const;
  static void Grow(Shard& shard);

  // A deque grows without copying what it holds, which with a million files would stall as a
  // rehash does.
  std::deque<File> files_;
  std::array<Shard, kShards> shards_;
  std::vector<Folder> folders_;
  std::unordered_map<Folder, std::uint32_t, FolderHash> folder_index_;
  Strings strings_;
};

}  // namespace klonyx
