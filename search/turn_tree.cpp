// SPDX-License-Identifier: MIT
#include "turn_tree.h"

#include <algorithm>

#include "search/block_sizes.h"

namespace klonyx {

namespace {

// The middle is compared in pieces of this size, or larger ones for files of very many: a
// follower that meets a piece no longer kept reads it again, so pieces stay small; reads stay
// large enough to cost little each.
constexpr std::size_t kMiddlePiece = 32 << 10;
constexpr std::uint64_t kMostPieces = 1024;

// Turns are handed out this many at a time: a thread opens the files of its turns a batch ahead.
constexpr std::uint32_t kTurnsATime = 256;

std::uint64_t Mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  return value;
}

std::uint64_t PieceKey(std::uint32_t position, std::uint32_t depth) {
  return (std::uint64_t{position} << 32) | depth;
}

}  // namespace

void TurnTree::Start(const Partition& partition, const ComparisonLimits& limits) {
  pieces_.clear();
  const std::uint64_t size = partition.size;
  std::uint64_t from = partition.offset;
  std::uint64_t end = partition.end != kOpenEnd ? partition.end : size + 1;
  std::vector<Piece> ends;
  if (partition.offset == 0) {
    // Nothing known yet: the first block, then the last, as a lockstep read takes them.
    const std::size_t head = HeadLength(limits, size);
    ends.push_back({0, head});
    from = head;
    const std::uint64_t last = partition.end == kOpenEnd ? LastBlockWithHead(limits, size) : 0;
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
    const std::uint64_t piece = std::max<std::uint64_t>(std::min(limits.block_size, kMiddlePiece),
                                                        (range + kMostPieces - 1) / kMostPieces);
    for (std::uint64_t at = from; at < end; at += piece)
      pieces_.push_back({at, static_cast<std::size_t>(std::min(piece, end - at))});
  }
  if (partition.ends_hashed) pieces_.insert(pieces_.end(), ends.begin(), ends.end());

  // Enough for the pieces of the member most follow, the first, between an eighth and half of the
  // memory a large partition may take for its reads: without them each follower reads the first
  // member's pieces again.
  std::uint64_t compared = 0;
  std::uint64_t largest = 0;
  for (const Piece& piece : pieces_) {
    compared += piece.length;
    largest = std::max<std::uint64_t>(largest, piece.length);
  }
  keep_budget_ = static_cast<std::size_t>(std::clamp<std::uint64_t>(
      compared + largest, limits.narrowing_budget / 8, limits.narrowing_budget / 2));
  next_turn_ = 1;  // the first member takes no turn: it is read once someone follows it
  const std::size_t count = partition.members.size();
  follows_.assign(count, kNone);
  left_ = std::vector<std::atomic<bool>>(count);
  parted_from_.assign(count, kNone);
  parted_at_.assign(count, kNone);
  parted_hash_.assign(count, 0);
  parted_.Reset(count);
  read_on_.clear();
  // Pieces are known by position: what a partition cut short kept is not another's.
  ForgetKept();
  if (count > 0) {
    follows_[0] = 0;
    read_on_[0];
  }
}

void TurnTree::Release() {
  follows_ = {};
  left_ = std::vector<std::atomic<bool>>();
  ReleaseAllButFollows();
}

void TurnTree::ReleaseAllButFollows() {
  parted_from_ = {};
  parted_at_ = {};
  parted_hash_ = {};
  parted_.Clear();
  read_on_ = {};
  ForgetKept();
}

void TurnTree::ForgetKept() {
  kept_ = {};
  drop_order_ = {};
  kept_bytes_ = 0;
  first_member_bytes_.store(0, std::memory_order_relaxed);
}

bool TurnTree::NextTurns(std::uint32_t& from, std::uint32_t& to) {
  from = next_turn_.fetch_add(kTurnsATime);
  if (from >= Count()) return false;
  to = std::min(Count(), from + kTurnsATime);
  return true;
}

void TurnTree::LeaveOut(std::uint32_t position) {
  left_[position].store(true, std::memory_order_release);
}

void TurnTree::Part(std::uint32_t position, std::uint32_t rep, std::uint32_t depth,
                    std::uint64_t hash) {
  parted_from_[position] = rep;
  parted_at_[position] = depth;
  parted_hash_[position] = hash;
  parted_.Insert(PartedHash(rep, depth, hash), position + 1, [this](std::uint32_t entry) {
    return PartedHash(parted_from_[entry - 1], parted_at_[entry - 1], parted_hash_[entry - 1]);
  });
  follows_[position] = position;
}

std::vector<std::uint32_t> TurnTree::PartedFrom(std::uint32_t rep, std::uint32_t depth,
                                                std::uint64_t hash) const {
  std::vector<std::uint32_t> found;
  parted_.ForEachOnProbe(PartedHash(rep, depth, hash), [&](std::uint32_t entry) {
    const std::uint32_t other = entry - 1;
    if (parted_from_[other] == rep && parted_at_[other] == depth && parted_hash_[other] == hash &&
        !left_[other])
      found.push_back(other);
  });
  return found;
}

bool TurnTree::HashOf(std::uint32_t position, std::uint32_t depth, std::uint64_t& hash) const {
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

std::size_t TurnTree::PartedHash(std::uint32_t rep, std::uint32_t depth, std::uint64_t hash) {
  return static_cast<std::size_t>(Mix(hash ^ Mix((std::uint64_t{rep} << 32) | depth)));
}

TurnTree::Bytes TurnTree::Kept(std::uint32_t position, std::uint32_t depth) {
  const auto found = kept_.find(PieceKey(position, depth));
  if (found == kept_.end()) return nullptr;
  Touch(found->second);
  return found->second.bytes;
}

void TurnTree::Touch(KeptPiece& piece) {
  if (piece.in_drop_order != drop_order_.end())
    drop_order_.splice(drop_order_.end(), drop_order_, piece.in_drop_order);
}

void TurnTree::KeptPieces(std::uint32_t position, std::vector<Bytes>& pieces) {
  pieces.assign(pieces_.size(), nullptr);
  // Whichever is fewer is walked: the pieces, or those kept.
  if (pieces_.size() <= kept_.size()) {
    for (std::uint32_t depth = 0; depth < pieces.size(); ++depth)
      pieces[depth] = Kept(position, depth);
    return;
  }
  for (auto& [key, kept] : kept_) {
    if (key >> 32 != position || (key & UINT32_MAX) >= pieces.size()) continue;
    Touch(kept);
    pieces[key & UINT32_MAX] = kept.bytes;
  }
}

TurnTree::Bytes TurnTree::CopyToKeep(const char* bytes, long got) const {
  const auto size = static_cast<std::size_t>(got);
  if (first_member_bytes_.load(std::memory_order_relaxed) + size > keep_budget_) return nullptr;
  return std::make_shared<const std::vector<char>>(bytes, bytes + size);
}

void TurnTree::Keep(std::uint32_t position, std::uint32_t depth, Bytes copy) {
  if (!copy) return;
  const std::size_t size = copy->size();
  const std::uint64_t key = PieceKey(position, depth);
  // The first member's pieces stay, from its first piece on: most follow it from there. Of the
  // others the least recently used go, unless this piece would not fit even without them.
  if (kept_.contains(key) ||
      first_member_bytes_.load(std::memory_order_relaxed) + size > keep_budget_)
    return;
  while (kept_bytes_ + size > keep_budget_) {
    const auto dropped = kept_.find(drop_order_.front());
    drop_order_.pop_front();
    kept_bytes_ -= dropped->second.bytes->size();
    kept_.erase(dropped);
  }
  auto in_drop_order = drop_order_.end();
  if (position == 0) {
    first_member_bytes_.fetch_add(size, std::memory_order_relaxed);
  } else {
    in_drop_order = drop_order_.insert(drop_order_.end(), key);
  }
  kept_.emplace(key, KeptPiece{std::move(copy), in_drop_order});
  kept_bytes_ += size;
}

}  // namespace klonyx
