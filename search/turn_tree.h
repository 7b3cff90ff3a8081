// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <ratio>
#include <unordered_map>
#include <vector>

#include "platform/threads.h"
#include "search/open_table.h"
#include "search/partition_queue.h"
#include "search/pass_values.h"

namespace klonyx {

// What the turns of a partition read in turns know, shared by the threads that take them: the
// pieces every member is compared in, whom each member followed, where each that parted from all
// before it parted and with what hash, and the bytes kept of the pieces members are followed in.
// Members are known by their position in the partition. All but the pieces and the handing out of
// turns is read and changed only under Mutex().
class TurnTree {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // A range of the members' bytes, compared in one step.
  struct Piece {
    std::uint64_t from;
    std::size_t length;
  };

  // Starts the partition: the pieces of its members not known to agree, its first member
  // followed from its first piece on.
  void Start(const Partition& partition, const ComparisonLimits& limits);
  // Gives back the memory a large partition's bookkeeping took.
  void Release();
  // Once every turn is taken, gives back all but whom each member followed and who was left out.
  void ReleaseAllButFollows();

  const std::vector<Piece>& Pieces() const { return pieces_; }
  std::uint32_t Count() const { return static_cast<std::uint32_t>(follows_.size()); }
  // The next positions [from, to) whose turns a thread takes; false when all are taken.
  bool NextTurns(std::uint32_t& from, std::uint32_t& to);
  klonyx::BriefMutex& Mutex() { return mutex_; }

  // Whom the member followed to the end: itself once it parted from all, kNone while it takes its
  // turn or when it is left out.
  std::uint32_t Follows(std::uint32_t position) const { return follows_[position]; }
  void SetFollows(std::uint32_t position, std::uint32_t rep) { follows_[position] = rep; }
  // It matches nothing, and none may follow it any more. Noted under Mutex(); may be asked
  // without it, so that a follower comparing with bytes it holds need not lock.
  void LeaveOut(std::uint32_t position);
  bool Left(std::uint32_t position) const {
    return left_[position].load(std::memory_order_acquire);
  }

  // The member parts from `rep`, which it followed, at piece `depth`, whose hash is `hash`.
  void Part(std::uint32_t position, std::uint32_t rep, std::uint32_t depth, std::uint64_t hash);
  // The members that parted from `rep` at piece `depth` with a piece hashed `hash`, and may be
  // followed.
  std::vector<std::uint32_t> PartedFrom(std::uint32_t rep, std::uint32_t depth,
                                        std::uint64_t hash) const;
  // The hash of piece `depth` of a member others follow, when it was read.
  bool HashOf(std::uint32_t position, std::uint32_t depth, std::uint64_t& hash) const;
  // The hash of the member's next piece, read on as others follow it.
  void ReadOn(std::uint32_t position, std::uint64_t hash) { read_on_[position].push_back(hash); }

  // Bytes kept of pieces of members others follow, the least recently used dropped first; they
  // may be compared with once the tree is unlocked.
  using Bytes = std::shared_ptr<const std::vector<char>>;
  Bytes Kept(std::uint32_t position, std::uint32_t depth);
  // The bytes kept of every piece of the member, null where none are.
  void KeptPieces(std::uint32_t position, std::vector<Bytes>& pieces);
  // A copy of a piece's bytes to keep, made without the lock: copying a block of a quarter of a
  // megabyte under it kept the other thread spinning. Null when the piece would not fit beside
  // the first member's pieces, which are never dropped.
  Bytes CopyToKeep(const char* bytes, long got) const;
  void Keep(std::uint32_t position, std::uint32_t depth, Bytes copy);

 private:
  // The hash those that parted from `rep` at `depth` with `hash` are placed by in parted_.
  static std::size_t PartedHash(std::uint32_t rep, std::uint32_t depth, std::uint64_t hash);

  std::vector<Piece> pieces_;
  std::size_t keep_budget_ = 0;
  std::atomic<std::uint32_t> next_turn_{0};
  klonyx::BriefMutex mutex_;

  std::vector<std::uint32_t> follows_;
  std::vector<std::atomic<bool>> left_;
  std::vector<std::uint32_t> parted_from_;
  std::vector<std::uint32_t> parted_at_;
  std::vector<std::uint64_t> parted_hash_;
  // Those that parted, by where and with what hash: positions plus one (0: free), at most half
  // full. A member costs 8 bytes in it, not a node of a hash map.
  OpenTable<std::uint32_t, std::ratio<1, 2>> parted_;
  // Hashes of the pieces read on of members others follow, after the one where they parted.
  std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> read_on_;

  // The keys of the pieces that may be dropped, the least recently used first: the first
  // member's are not among them.
  using DropOrder = std::list<std::uint64_t>;
  struct KeptPiece {
    Bytes bytes;
    DropOrder::iterator in_drop_order;  // drop_order_.end() for the first member's
  };
  // Marks the piece as just used.
  void Touch(KeptPiece& piece);
  void ForgetKept();

  std::unordered_map<std::uint64_t, KeptPiece> kept_;
  DropOrder drop_order_;
  std::size_t kept_bytes_ = 0;
  // Of kept_bytes_. Changed under the lock and read without it by CopyToKeep: while turns are
  // taken it only grows, so a stale value at most lets a copy be made that is then not kept.
  std::atomic<std::size_t> first_member_bytes_{0};
};

}  // namespace klonyx
