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

#include "platform/erase_steps.h"
#include "platform/file_system.h"
#include "platform/text_blocks.h"
#include "search/open_table.h"

namespace klonyx {

// What became of a file the user asked to erase, and while it is still on disk, why.
struct EraseOutcome {
  enum class Kind {
    kErased,         // it was a verified copy of its source, and is gone
    kAlreadyGone,    // nothing stood at its name any more
    kChanged,        // it changed, was replaced or moved since the search
    kDiffers,        // its bytes no longer equal its source's, though no time tells so
    kSourceChanged,  // its source changed, was replaced or is gone
    kNotCompared,    // the search did not find it to be a copy of this source
    kHeld,           // another program holds it open for writing, or holds a lock on it
    kRefused,        // the system would not let it be moved or removed: see `error`
    kLinkToSource,   // a symbolic link leading to its source, which stays
  };
  Kind kind = Kind::kNotCompared;  // an outcome says "erased" only where Erase made it so
  klonyx::SystemReason reason;     // with kRefused, the system's reason
  // Set when the file was moved aside to be erased, then kept, and could not go back under its
  // name: it stays under this path (our own hidden name beside it), nothing replaced.
  std::string kept_as;
  // With `kept_as`, the move back under its name that failed: kNameTaken when a new file took the
  // name meanwhile, else the system's refusal and its reason.
  klonyx::NameChange move_back;

  // Whether the file is still on disk (under its name or `kept_as`).
  bool Kept() const { return kind != Kind::kErased && kind != Kind::kAlreadyGone; }
};

// Called while an erase compares a duplicate with its source, with the bytes of the duplicate
// compared since the last call.
using CompareProgress = std::function<void(std::uint64_t bytes)>;

// The moments of an erase between its steps, for tests that change the file system there.
enum class EraseStep {
  kNameChecked,  // the name and the source are checked, the file held and the erase recorded; the
                 // name is moved aside next
  kMovedAside,   // the file is under our hidden name, checked again; the contents are compared next
  kCompared,     // the contents are equal and the source still stands; the hidden name and the
                 // source are checked a last time and the hidden name removed next
  kRemoved,      // the hidden name is removed; the record is cleared next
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
  // The open folder (this instance's, see erase_records.h) where each erase records where it moves
  // a file before it moves it; -1, the default, records nothing: an erase killed midway then
  // leaves its file under the hidden name. Not owned.
  void RecordErasesIn(int folder) { records_ = folder; }
  std::size_t Count() const { return files_.size(); }

  // Erases `duplicate` (a decoded path) as a copy of `source`, but only while both went into one
  // group, both are unchanged since they were compared, both still stand in the folders they were
  // listed in, they are not one file under two names, no other program holds the duplicate open
  // for writing or locked, and their bytes are equal now. Each is reached through a descriptor of
  // its folder, so no link swapped into a path can redirect it. The checked name is first moved
  // aside to a hidden name of ours in its folder (the move recorded first) and checked again
  // there, so a file exchanged into its name meanwhile is never the one erased; the moved file is
  // then compared with its source byte for byte (times do not prove content), the source's name
  // checked to still name the compared source, and only then removed. Whenever it is kept, it
  // goes back under its name, never replacing a file that took the name meanwhile; one that
  // cannot go back is said in `kept_as`, and asked to be erased again it is kept again. A
  // duplicate that is a link is removed itself, never its target. `progress`, when given, hears
  // of the bytes compared.
  EraseOutcome Erase(const std::string& duplicate, const std::string& source,
                     const CompareProgress& progress = {}) const;
  // Every check Erase makes, the comparison of the contents included, without moving or erasing:
  // true when Erase would remove `duplicate` now.
  bool SafeToErase(const std::string& duplicate, const std::string& source) const;

  // Called between the steps of an erase; tests use it to change the file system at the worst
  // moments.
  std::function<void(EraseStep)> between_steps;

  // A compared file reached through its folder, and a duplicate held open while it is erased
  // (defined where the erase is).
  struct Anchored;
  struct HeldCopy;

 private:
  // What is known of a remembered file.
  struct Compared {
    klonyx::FileIdentity identity;
    klonyx::FileKey folder;
    int group_id;
  };
  // Why `duplicate` must stay, or nothing when it and `source` stand in their folders as they were
  // compared (their contents not yet compared); `copy` and `original` then reach them.
  std::optional<EraseOutcome> CheckNames(const std::string& duplicate, const std::string& source,
                                         Anchored& copy, Anchored& original) const;
  // Erases the checked `copy`, open and held as `held`: moves it aside, checks it again, compares
  // it with `original`, removes it. Puts it back under its name when it must stay.
  EraseOutcome MoveAsideCompareAndErase(Anchored& copy, const Anchored& original,
                                        const HeldCopy& held,
                                        const CompareProgress& progress) const;
  // Compares `copy` under its own name and removes that name: for a disk with no room to move a
  // name.
  EraseOutcome CompareAndEraseInPlace(const Anchored& copy, const Anchored& original,
                                      const HeldCopy& held, const CompareProgress& progress) const;
  // What the erase checks right before it removes `copy`: the copy's name and the source's.
  std::optional<EraseOutcome> LastChecks(const Anchored& copy, const Anchored& original,
                                         const HeldCopy& held) const;
  void Reached(EraseStep step) const {
    if (between_steps) between_steps(step);
  }
  std::optional<Compared> Find(std::string_view path) const;

  int records_ = -1;
  // Files kept under a hidden name because they could not go back, by their user path: asked to
  // be erased again, such a file is kept with the same outcome until the next search puts it back.
  mutable std::unordered_map<std::string, EraseOutcome> left_hidden_;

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
    bool operator==(const Slot&) const = default;
  };
  using Shard = OpenTable<Slot>;
  struct PathHash {
    std::size_t shard;
    std::uint32_t hash;
  };
  static PathHash HashOf(std::string_view path);
  // Whether `slot` holds the file of `path`, whose hash is `hash`.
  bool Holds(const Slot& slot, std::uint32_t hash, std::string_view path) const {
    return slot.hash == hash && HasPath(files_[slot.file], path);
  }

  // A deque grows without copying what it holds, which with a million files would stall as a
  // rehash does.
  std::deque<File> files_;
  std::array<Shard, kShards> shards_;
  std::vector<Folder> folders_;
  std::unordered_map<Folder, std::uint32_t, FolderHash> folder_index_;
  Strings strings_;
};

}  // namespace klonyx
