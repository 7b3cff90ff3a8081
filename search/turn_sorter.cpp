// SPDX-License-Identifier: MIT
#include "turn_sorter.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "platform/process_messages.h"
#include "search/block_sizes.h"

namespace klonyx {

namespace {

// The middle is compared in pieces of this size, or larger ones for files of very many: a
// follower that meets a piece no longer kept reads it again, so pieces stay small; reads stay
// large enough to cost little each.
constexpr std::size_t kMiddlePiece = 64 << 10;
constexpr std::uint64_t kMostPieces = 1024;

std::uint64_t Mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  return value;
}

}  // namespace

TurnSorter::TurnSorter(BucketFiles& files, PartitionQueue& partitions,
                       const ComparisonLimits& limits)
    : files_(files), partitions_(partitions), limits_(limits) {}

void TurnSorter::PlanPieces(const Partition& partition) {
  pieces_.clear();
  const std::uint64_t size = partition.size;
  std::uint64_t from = partition.offset;
  std::uint64_t end = partition.end != kOpenEnd ? partition.end : size + 1;
  std::vector<Piece> ends;
  if (partition.offset == 0) {
    // Nothing known yet: the first block, then the last, as a lockstep read takes them.
    const std::size_t head = HeadLength(limits_, size);
    ends.push_back({0, head});
    from = head;
    const std::uint64_t last = partition.end == kOpenEnd ? LastBlockWithHead(limits_, size) : 0;
    if (last != 0) {
      ends.push_back({last, static_cast<std::size_t>(size + 1 - last)});
      end = last;
    }
  }
  // Ends whose hashes agree are compared last: files part in their middle, and are not read
  // there again.
  if (!partition.ends_hashed) pieces_ = ends;
  if (from < end) {
    const std::uint64_t range = end - from;
    const std::uint64_t piece = std::max<std::uint64_t>(std::min(limits_.block_size, kMiddlePiece),
                                                        (range + kMostPieces - 1) / kMostPieces);
    for (std::uint64_t at = from; at < end; at += piece)
      pieces_.push_back({at, static_cast<std::size_t>(std::min(piece, end - at))});
  }
  if (partition.ends_hashed) pieces_.insert(pieces_.end(), ends.begin(), ends.end());
}

void TurnSorter::Settle(Partition& partition) {
  PlanPieces(partition);
  members_ = std::move(partition.members);
  const auto count = static_cast<std::uint32_t>(members_.size());
  follows_.assign(count, kNone);
  parted_from_.assign(count, kNone);
  parted_at_.assign(count, kNone);
  parted_hash_.assign(count, 0);
  parted_.clear();
  parted_.reserve(count);
  read_on_.clear();
  // The first member is followed from its first piece on: it is read only once someone follows.
  follows_[0] = 0;
  read_on_[0];
  // Members come in the order of their records: they are opened a batch ahead.
  files_.OpenAheadUntil(files_[members_.back()].path + std::size_t{1});
  MessagePacer pacer([this] { files_.ProcessMessages(); });
  for (std::uint32_t position = 1; position < count; ++position) {
    pacer.Step();
    TakeTurn(position);
  }
  files_.OpenAheadUntil(0);
  CloseRep();
  FinishClasses();
  Release();
}

void TurnSorter::TakeTurn(std::uint32_t position) {
  Member& member = files_[members_[position]];
  // Whether someone else holds it matters only once it equals another.
  if (!member.fd.valid() && !files_.Reopen(member, false)) return;
  std::uint32_t rep = 0;
  std::uint32_t depth = 0;
  const auto pieces = static_cast<std::uint32_t>(pieces_.size());
  for (; depth < pieces; ++depth) {
    char* bytes = own_.Get(std::max<std::size_t>(1, pieces_[depth].length));
    const long got = ReadPiece(member, depth, bytes);
    if (got < 0) break;
    std::uint64_t hash = 0;
    const std::uint32_t next = Match(rep, depth, bytes, got, hash);
    if (next == kNone) {
      // It parts here from all read before it: others may follow it from here.
      parted_from_[position] = rep;
      parted_at_[position] = depth;
      parted_hash_[position] = hash;
      parted_.emplace(PartedKey(rep, depth, hash), position);
      follows_[position] = position;
      break;
    }
    // Equal so far to another file: from now on nobody else may hold it.
    if (!files_.Lock(member)) break;
    rep = next;
  }
  if (depth == pieces) follows_[position] = rep;
  if (depth < pieces && follows_[position] != position) {
    follows_[position] = kNone;  // it could not be read or held
  } else if (!files_.StillAsOpened(member)) {
    LeaveOut(position);
  }
  files_.Close(member);
  CloseRep();
}

std::uint32_t TurnSorter::Match(std::uint32_t rep, std::uint32_t depth, const char* bytes, long got,
                                std::uint64_t& hash) {
  // Most members follow the one before them: where its bytes are kept, they decide alone, and
  // only a piece that parts from them is hashed.
  bool hashed = false;
  if (follows_[rep] != kNone) {
    std::uint64_t theirs = 0;
    if (const std::vector<char>* kept = Kept(rep, depth)) {
      if (Equal(*kept, bytes, got)) return rep;
    } else if (HashOf(rep, depth, theirs)) {
      hash = Hash(bytes, got);
      hashed = true;
      if (theirs == hash && SameBytes(rep, depth, bytes, got)) return rep;
    } else {
      // Not read this far yet: read on now, in step with this member.
      long their_got = 0;
      if (ReadOn(rep, depth, their_got) && their_got == got &&
          std::memcmp(theirs_.Get(1), bytes, static_cast<std::size_t>(got)) == 0)
        return rep;
    }
  }
  if (!hashed) hash = Hash(bytes, got);
  const auto [begin, end] = parted_.equal_range(PartedKey(rep, depth, hash));
  for (auto at = begin; at != end; ++at) {
    const std::uint32_t other = at->second;
    if (parted_from_[other] != rep || parted_at_[other] != depth || parted_hash_[other] != hash ||
        follows_[other] == kNone)
      continue;
    if (SameBytes(other, depth, bytes, got)) return other;
  }
  return kNone;
}

bool TurnSorter::Equal(const std::vector<char>& kept, const char* bytes, long got) {
  return kept.size() == static_cast<std::size_t>(got) &&
         std::memcmp(kept.data(), bytes, static_cast<std::size_t>(got)) == 0;
}

bool TurnSorter::SameBytes(std::uint32_t position, std::uint32_t depth, const char* bytes,
                           long got) {
  if (const std::vector<char>* kept = Kept(position, depth)) return Equal(*kept, bytes, got);
  // Read again, and kept for those that come next.
  if (!OpenRep(position)) return false;
  char* theirs = theirs_.Get(std::max<std::size_t>(1, pieces_[depth].length));
  const long their_got = ReadPiece(files_[members_[position]], depth, theirs);
  if (their_got < 0) {
    LeaveOut(position);
    return false;
  }
  std::uint64_t hash = 0;
  HashOf(position, depth, hash);
  if (Hash(theirs, their_got) != hash) {
    // What it holds now is not what it held: it changed.
    files_[members_[position]].why = PassedOver::kChanged;
    LeaveOut(position);
    return false;
  }
  Keep(position, depth, theirs, their_got);
  return their_got == got && std::memcmp(theirs, bytes, static_cast<std::size_t>(got)) == 0;
}

bool TurnSorter::ReadOn(std::uint32_t position, std::uint32_t depth, long& got) {
  if (!OpenRep(position)) return false;
  char* theirs = theirs_.Get(std::max<std::size_t>(1, pieces_[depth].length));
  got = ReadPiece(files_[members_[position]], depth, theirs);
  if (got < 0) {
    LeaveOut(position);
    return false;
  }
  read_on_[position].push_back(Hash(theirs, got));
  Keep(position, depth, theirs, got);
  return true;
}

bool TurnSorter::OpenRep(std::uint32_t position) {
  if (open_rep_ == position) return true;
  CloseRep();
  Member& member = files_[members_[position]];
  if (!member.fd.valid() && !files_.Reopen(member, true)) {
    LeaveOut(position);
    return false;
  }
  if (!files_.Lock(member)) {
    files_.Close(member);
    LeaveOut(position);
    return false;
  }
  open_rep_ = position;
  return true;
}

void TurnSorter::CloseRep() {
  if (open_rep_ == kNone) return;
  Member& member = files_[members_[open_rep_]];
  if (!files_.StillAsOpened(member)) LeaveOut(open_rep_);
  files_.Close(member);
  open_rep_ = kNone;
}

long TurnSorter::ReadPiece(Member& member, std::uint32_t depth, char* buffer) {
  const Piece& piece = pieces_[depth];
  return files_.Read(member, buffer, piece.length, piece.from);
}

std::uint64_t TurnSorter::Hash(const char* bytes, long got) const {
  const std::uint64_t hash =
      XXH3_64bits_withSeed(bytes, static_cast<std::size_t>(got), static_cast<std::uint64_t>(got));
  const unsigned bits = std::min(limits_.hash_bits, 64u);
  return bits >= 64 ? hash : hash & ((std::uint64_t{1} << bits) - 1);
}

void TurnSorter::LeaveOut(std::uint32_t position) {
  follows_[position] = kNone;
}

bool TurnSorter::HashOf(std::uint32_t position, std::uint32_t depth, std::uint64_t& hash) const {
  std::uint32_t first = 0;  // the first piece read on
  if (parted_at_[position] != kNone) {
    if (depth == parted_at_[position]) {
      hash = parted_hash_[position];
      return true;
    }
    first = parted_at_[position] + 1;
  }
  const auto found = read_on_.find(position);
  if (found == read_on_.end() || depth < first || depth - first >= found->second.size())
    return false;
  hash = found->second[depth - first];
  return true;
}

std::uint64_t TurnSorter::PartedKey(std::uint32_t rep, std::uint32_t depth,
                                    std::uint64_t hash) const {
  return Mix(hash ^ Mix((std::uint64_t{rep} << 32) | depth));
}

const std::vector<char>* TurnSorter::Kept(std::uint32_t position, std::uint32_t depth) {
  const auto found = kept_at_.find((std::uint64_t{position} << 32) | depth);
  if (found == kept_at_.end()) return nullptr;
  kept_.splice(kept_.begin(), kept_, found->second);  // used last
  return &found->second->bytes;
}

void TurnSorter::Keep(std::uint32_t position, std::uint32_t depth, const char* bytes, long got) {
  // A quarter of the memory a large partition may take for its reads.
  const std::size_t budget = limits_.narrowing_budget / 4;
  const auto size = static_cast<std::size_t>(got);
  if (size > budget) return;
  const std::uint64_t key = (std::uint64_t{position} << 32) | depth;
  if (kept_at_.contains(key)) return;
  while (kept_bytes_ + size > budget && !kept_.empty()) {
    kept_bytes_ -= kept_.back().bytes.size();
    kept_at_.erase(kept_.back().key);
    kept_.pop_back();
  }
  kept_.push_front(KeptPiece{key, std::vector<char>(bytes, bytes + size)});
  kept_at_[key] = kept_.begin();
  kept_bytes_ += size;
}

void TurnSorter::FinishClasses() {
  // Members of a class are listed after the one they follow, in order: a position per class.
  std::vector<std::uint32_t> first(members_.size(), kNone);
  std::vector<std::uint32_t> next(members_.size(), kNone);
  std::vector<std::uint32_t> last(members_.size(), kNone);
  for (std::uint32_t position = 0; position < members_.size(); ++position) {
    const std::uint32_t rep = follows_[position];
    if (rep == kNone) continue;
    if (first[rep] == kNone) {
      first[rep] = position;
    } else {
      next[last[rep]] = position;
    }
    last[rep] = position;
  }
  std::vector<std::uint32_t> members;
  MessagePacer pacer([this] { files_.ProcessMessages(); });
  for (std::uint32_t rep = 0; rep < members_.size(); ++rep) {
    pacer.Step();
    members.clear();
    for (std::uint32_t at = first[rep]; at != kNone; at = next[at]) members.push_back(members_[at]);
    partitions_.Finish(members);
  }
}

void TurnSorter::Release() {
  // A large partition's bookkeeping is given back with it.
  members_ = {};
  follows_ = {};
  parted_from_ = {};
  parted_at_ = {};
  parted_hash_ = {};
  parted_ = {};
  read_on_ = {};
  kept_.clear();
  kept_at_ = {};
  kept_bytes_ = 0;
}

}  // namespace klonyx
