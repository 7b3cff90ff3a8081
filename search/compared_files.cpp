// SPDX-License-Identifier: MIT
#include "compared_files.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/erase_records.h"
#include "platform/erase_steps.h"
#include "platform/file_reasons.h"
#include "platform/paths.h"
#include "search/equal_bytes.h"

namespace klonyx {

// A compared file as it stands now, reached through the folder it was listed in.
struct ComparedFiles::Anchored {
  klonyx::UniqueFd folder;        // the very folder the file was listed in
  klonyx::FileKey folder_key;     // its identity
  std::string path;               // as the user knows it
  std::string name;               // in `folder`; our hidden name once the file is moved aside
  klonyx::FileIdentity compared;  // as the search compared it
  klonyx::FileIdentity entry;     // of the name itself: a link's own when it is one
  klonyx::FileIdentity now;       // of the file the name leads to
};

// The duplicate open for reading from before it is moved aside until it is removed. While it is
// held, no other program can open it for writing unseen (the read lease) nor lock it (the lock).
struct ComparedFiles::HeldCopy {
  klonyx::UniqueFd file;
  // Where leases are not had (FUSE, NFS, a file of another user) the lock alone is taken: a
  // writer that keeps the file open without a lock is then not seen.
  bool leased = false;
};

namespace {

using Anchored = ComparedFiles::Anchored;
using HeldCopy = ComparedFiles::HeldCopy;
using Kind = EraseOutcome::Kind;

EraseOutcome Outcome(Kind kind) {
  return EraseOutcome{kind, {}, {}, {}};
}

EraseOutcome Refused(klonyx::SystemReason reason) {
  return EraseOutcome{Kind::kRefused, reason, {}, {}};
}

// kAlreadyGone when nothing stands at `path` any more, a broken link included; else `otherwise`.
EraseOutcome UnlessGone(const std::string& path, Kind otherwise) {
  return Outcome(klonyx::NothingAt(path) ? Kind::kAlreadyGone : otherwise);
}

// Opens the folder of `path` and requires it to be `folder`; then requires the name to lead to a
// regular file unchanged since it was compared as `compared`. Nothing when all holds; else why
// the file must stay.
std::optional<EraseOutcome> Anchor(const std::string& path, const klonyx::FileKey& folder,
                                   const klonyx::FileIdentity& compared, Anchored& found) {
  klonyx::FileKey opened;
  found.folder = klonyx::OpenFolder(klonyx::ExtractFilePath(path), opened);
  if (!found.folder.valid() || !(opened == folder)) return UnlessGone(path, Kind::kChanged);
  found.folder_key = opened;
  found.path = path;
  found.name = klonyx::ExtractFileName(path);
  found.compared = compared;
  const klonyx::NameLook look = klonyx::LookAtName(found.folder.get(), found.name);
  switch (look.kind) {
    case klonyx::NameLook::Kind::kGone:
      return Outcome(Kind::kAlreadyGone);
    case klonyx::NameLook::Kind::kRefused:
      return Refused(look.reason);
    case klonyx::NameLook::Kind::kOther:
      return Outcome(Kind::kChanged);
    case klonyx::NameLook::Kind::kRegularFile:
      break;
  }
  found.entry = look.entry;
  found.now = look.file;
  if (!compared.Unchanged(found.now)) return Outcome(Kind::kChanged);
  return std::nullopt;
}

// Whether the name `found.name` still holds the entry that was checked (a link's own identity
// when it is one), leading to the file as it was compared.
bool StillTheFile(const Anchored& found) {
  const klonyx::NameLook look = klonyx::LookAtName(found.folder.get(), found.name);
  return look.kind == klonyx::NameLook::Kind::kRegularFile && found.entry.Unchanged(look.entry) &&
         found.compared.Unchanged(look.file);
}

// Opens the file `found` names for reading, required to be the file it was compared as.
klonyx::OpenedAsCompared OpenAsCompared(const Anchored& found) {
  return klonyx::OpenAsCompared(found.folder.get(), found.name, found.compared);
}

// Whether an open file is still as it was compared, after it was read.
bool StillAsCompared(int file, const Anchored& found) {
  klonyx::FileIdentity now;
  return klonyx::StatOpen(file, now) && found.compared.Unchanged(now);
}

// Why a copy that cannot be opened as compared must stay: gone or replaced under the name we
// checked is a change; anything else the system's refusal.
EraseOutcome NotOpened(const klonyx::OpenedAsCompared& opened) {
  return opened.kind == klonyx::OpenedAsCompared::Kind::kRefused ? Refused(opened.reason)
                                                                 : Outcome(Kind::kChanged);
}

// Reads both files to their end and compares them byte for byte, each required to be the file it
// was compared as before and after; the copy is read through `copy_file`, open on it. A lease on
// it, when `leased`, is required to hold throughout. Nothing when they are equal; else why the
// copy must stay.
std::optional<EraseOutcome> CompareContents(int copy_file, bool leased, const Anchored& copy,
                                            const Anchored& original,
                                            const CompareProgress& progress) {
  const int a = copy_file;
  const klonyx::UniqueFd b = OpenAsCompared(original).file;
  if (!b.valid()) return Outcome(Kind::kSourceChanged);
  const auto size = static_cast<std::uint64_t>(copy.compared.size);
  constexpr std::uint64_t kLargestBlock = 1 << 20;
  const auto block = static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, kLargestBlock));
  const auto buffer = std::make_unique_for_overwrite<char[]>(2 * block);
  for (std::uint64_t offset = 0;; offset += block) {
    // A program that opens the copy for writing waits until the lease goes: it goes at once.
    if (leased && !klonyx::LeaseHeld(a)) return Outcome(Kind::kHeld);
    const klonyx::ReadOutcome read_a = klonyx::ReadBlockAt(a, buffer.get(), block, offset, size);
    if (read_a.bytes < 0) return Refused(read_a.reason);
    const klonyx::ReadOutcome read_b =
        klonyx::ReadBlockAt(b.get(), buffer.get() + block, block, offset, size);
    if (read_b.bytes < 0) return Refused(read_b.reason);
    const long got_a = read_a.bytes;
    const long got_b = read_b.bytes;
    if (got_a != got_b ||
        !EqualBytes(buffer.get(), buffer.get() + block, static_cast<std::size_t>(got_a))) {
      return Outcome(Kind::kDiffers);
    }
    if (got_a == 0) break;
    if (progress) progress(static_cast<std::uint64_t>(got_a));
  }
  // An edit during the reading that moved a time.
  if (!StillAsCompared(a, copy)) return Outcome(Kind::kChanged);
  if (!StillAsCompared(b.get(), original)) return Outcome(Kind::kSourceChanged);
  return std::nullopt;
}

// Opens the checked `copy` and holds it: nothing when no other program has it open for writing
// or locked; else why it must stay.
std::optional<EraseOutcome> Hold(const Anchored& copy, HeldCopy& held) {
  klonyx::OpenedAsCompared opened = OpenAsCompared(copy);
  if (!opened.file.valid()) return NotOpened(opened);
  held.file = std::move(opened.file);
  const klonyx::ReadLease lease = klonyx::TakeReadLeaseOn(held.file.get());
  if (lease == klonyx::ReadLease::kOpenForWriting) return Outcome(Kind::kHeld);
  held.leased = lease == klonyx::ReadLease::kTaken;
  // Held by another program's lock. A file system without locks cannot tell.
  if (klonyx::LockExclusively(held.file.get()) == klonyx::FileReason::kLockedByAnother) {
    return Outcome(Kind::kHeld);
  }
  return std::nullopt;
}

}  // namespace

const char* ComparedFiles::Strings::Keep(std::string_view text) {
  if (text.size() > UINT32_MAX) throw std::length_error("ComparedFiles: path too long");
  const auto size = static_cast<std::uint32_t>(text.size());
  // The length goes right before the bytes, so one pointer is enough to find both. The address
  // need not be aligned for a 32-bit number, hence memcpy here and in View.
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
  shard.MakeRoomForOne([](const Slot& held) { return held.hash; });
  const std::size_t at =
      shard.Probe(hash.hash, [&](const Slot& held) { return Holds(held, hash.hash, path); });
  if (shard[at].file != kNoFile) {
    File& known = files_[shard[at].file];
    known.identity = identity;
    known.folder = folder_index;
    known.group_id = group_id;
    return;
  }
  files_.push_back(File{identity, strings_.Keep(path.substr(name_at)), folder_index, group_id});
  shard.Fill(at, Slot{static_cast<std::uint32_t>(files_.size() - 1), hash.hash});
}

void ComparedFiles::Clear() {
  left_hidden_.clear();
  files_ = std::deque<File>();
  for (Shard& shard : shards_) shard.Clear();
  folders_ = std::vector<Folder>();
  folder_index_ = std::unordered_map<Folder, std::uint32_t, FolderHash>();
  strings_ = Strings();
}

std::uint32_t ComparedFiles::FolderIndex(std::string_view path, const klonyx::FileKey& key) {
  if (const auto known = folder_index_.find(Folder{path, key}); known != folder_index_.end()) {
    return known->second;
  }
  // The lookup above could borrow the caller's text, but what is stored must view the kept copy,
  // whose address does not change.
  const Folder kept{Strings::View(strings_.Keep(path)), key};
  const auto index = static_cast<std::uint32_t>(folders_.size());
  folders_.push_back(kept);
  folder_index_.emplace(kept, index);
  return index;
}

bool ComparedFiles::HasPath(const File& file, std::string_view path) const {
  const std::string_view folder = folders_[file.folder].path;
  const std::string_view name = Strings::View(file.name);
  // The sizes must match as well: "/a/x/b" starts with "/a/" and ends with "b", yet is not "/a/b".
  return path.size() == folder.size() + name.size() && path.starts_with(folder) &&
         path.ends_with(name);
}

ComparedFiles::PathHash ComparedFiles::HashOf(std::string_view path) {
  const std::size_t hash = std::hash<std::string_view>()(path);
  // Paths in one shard share the remainder, so the slot is chosen from the quotient, which still
  // differs between them.
  return {hash % kShards, static_cast<std::uint32_t>(hash / kShards)};
}

std::optional<ComparedFiles::Compared> ComparedFiles::Find(std::string_view path) const {
  const PathHash hash = HashOf(path);
  const Slot* found = shards_[hash.shard].Find(
      hash.hash, [&](const Slot& held) { return Holds(held, hash.hash, path); });
  if (found == nullptr) return std::nullopt;
  const File& file = files_[found->file];
  return Compared{file.identity, folders_[file.folder].key, file.group_id};
}

std::optional<EraseOutcome> ComparedFiles::CheckNames(const std::string& duplicate,
                                                      const std::string& source, Anchored& copy,
                                                      Anchored& original) const {
  const std::optional<Compared> duplicate_known = Find(duplicate);
  const std::optional<Compared> source_known = Find(source);
  if (!duplicate_known || !source_known || duplicate_known->group_id != source_known->group_id) {
    return UnlessGone(duplicate, Kind::kNotCompared);
  }
  if (std::optional<EraseOutcome> refusal =
          Anchor(duplicate, duplicate_known->folder, duplicate_known->identity, copy)) {
    return refusal;
  }
  if (Anchor(source, source_known->folder, source_known->identity, original)) {
    return Outcome(Kind::kSourceChanged);
  }
  if (duplicate_known->identity.MayBeOneFile(source_known->identity)) {
    // A link's own entry is not the file it leads to: here the source, which stays.
    const bool link = !(copy.entry.Key() == copy.now.Key());
    return Outcome(link ? Kind::kLinkToSource : Kind::kNotCompared);
  }
  return std::nullopt;
}

bool ComparedFiles::SafeToErase(const std::string& duplicate, const std::string& source) const {
  Anchored copy;
  Anchored original;
  if (CheckNames(duplicate, source, copy, original)) return false;
  // Held as Erase holds it, so that a copy another program writes or locks is not safe either;
  // the lease and the lock go with the descriptor.
  HeldCopy held;
  if (Hold(copy, held)) return false;
  return !CompareContents(held.file.get(), held.leased, copy, original, CompareProgress()) &&
         StillTheFile(original);
}

EraseOutcome ComparedFiles::Erase(const std::string& duplicate, const std::string& source,
                                  const CompareProgress& progress) const {
  if (const auto left = left_hidden_.find(duplicate); left != left_hidden_.end()) {
    return left->second;
  }
  Anchored copy;
  Anchored original;
  if (std::optional<EraseOutcome> refusal = CheckNames(duplicate, source, copy, original)) {
    return *refusal;
  }
  HeldCopy held;
  if (std::optional<EraseOutcome> refusal = Hold(copy, held)) return *refusal;
  return MoveAsideCompareAndErase(copy, original, held, progress);
}

std::optional<EraseOutcome> ComparedFiles::LastChecks(const Anchored& copy,
                                                      const Anchored& original,
                                                      const HeldCopy& held) const {
  if (!StillTheFile(copy)) return Outcome(Kind::kChanged);
  if (held.leased && !klonyx::LeaseHeld(held.file.get())) return Outcome(Kind::kHeld);
  if (!StillTheFile(original)) return Outcome(Kind::kSourceChanged);
  return std::nullopt;
}

EraseOutcome ComparedFiles::MoveAsideCompareAndErase(Anchored& copy, const Anchored& original,
                                                     const HeldCopy& held,
                                                     const CompareProgress& progress) const {
  const std::string name = copy.name;
  std::string aside;
  std::string record_name;
  const auto clear_record = [&] {
    if (records_ >= 0) klonyx::ClearEraseRecord(records_, record_name);
  };
  // What is moved is whatever the name holds now: a file exchanged into it since the check is
  // caught below, under our name, and put back. A hidden name already taken (planted, or a
  // random part drawn twice) is passed over, never replaced.
  for (int attempt = 0;; ++attempt) {
    aside = klonyx::NewHiddenName();
    if (records_ >= 0) {
      const klonyx::NameChange recorded = klonyx::RecordErase(
          records_,
          {copy.folder_key, klonyx::ExtractFilePath(copy.path), copy.entry.Key(), aside, name},
          record_name);
      if (!recorded.done()) return Refused(recorded.reason);
    }
    Reached(EraseStep::kNameChecked);
    const klonyx::NameChange moved = klonyx::MoveAside(copy.folder.get(), name, aside);
    if (moved.done()) break;
    clear_record();
    if (moved.fault == klonyx::NameFault::kNameTaken && attempt < 8) continue;
    if (moved.fault == klonyx::NameFault::kGone) return Outcome(Kind::kAlreadyGone);
    // No room to move a name (a full btrfs): on a disk that holds its own files, the name itself
    // may go after the same checks. A view might show one stored file under both names.
    if (moved.fault == klonyx::NameFault::kNoRoom && !copy.compared.on_view &&
        !original.compared.on_view) {
      return CompareAndEraseInPlace(copy, original, held, progress);
    }
    return Refused(moved.reason);
  }
  copy.name = aside;
  std::optional<EraseOutcome> refusal;
  if (!StillTheFile(copy)) refusal = Outcome(Kind::kChanged);
  if (!refusal) Reached(EraseStep::kMovedAside);
  // The held copy is what is compared; a name exchanged meanwhile is not worth its reading.
  if (!refusal && !StillTheFile(copy)) refusal = Outcome(Kind::kChanged);
  if (!refusal) refusal = CompareContents(held.file.get(), held.leased, copy, original, progress);
  // The source was read through a descriptor: its name may have gone meanwhile.
  if (!refusal && !StillTheFile(original)) refusal = Outcome(Kind::kSourceChanged);
  if (!refusal) {
    Reached(EraseStep::kCompared);
    refusal = LastChecks(copy, original, held);
  }
  if (!refusal) {
    const klonyx::NameChange removed = klonyx::RemoveName(copy.folder.get(), aside);
    if (removed.done()) {
      Reached(EraseStep::kRemoved);
      clear_record();
      return Outcome(Kind::kErased);
    }
    refusal = Refused(removed.reason);
  }
  // Kept: back under its name. A file that took the name meanwhile is never replaced; ours then
  // stays under the hidden name, its record kept for the next search to put it back, and the
  // outcome says where.
  const klonyx::NameChange moved_back = klonyx::MoveBack(copy.folder.get(), aside, name);
  if (moved_back.done()) {
    clear_record();
  } else {
    refusal->kept_as = klonyx::ExtractFilePath(copy.path) + aside;
    refusal->move_back = moved_back;
    left_hidden_[copy.path] = *refusal;
  }
  return *refusal;
}

EraseOutcome ComparedFiles::CompareAndEraseInPlace(const Anchored& copy, const Anchored& original,
                                                   const HeldCopy& held,
                                                   const CompareProgress& progress) const {
  std::optional<EraseOutcome> refusal =
      CompareContents(held.file.get(), held.leased, copy, original, progress);
  if (!refusal && !StillTheFile(original)) refusal = Outcome(Kind::kSourceChanged);
  if (!refusal) {
    Reached(EraseStep::kCompared);
    refusal = LastChecks(copy, original, held);
  }
  if (refusal) return *refusal;
  const klonyx::NameChange removed = klonyx::RemoveName(copy.folder.get(), copy.name);
  if (!removed.done()) return Refused(removed.reason);
  Reached(EraseStep::kRemoved);
  return Outcome(Kind::kErased);
}

}  // namespace klonyx
