// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "search/bucket_files.h"
#include "search/comparison_pass.h"
#include "search/partition_queue.h"

namespace klonyx {

// Settles a partition larger than the files that may be held open, one file at a time and byte
// for byte. Each member in its turn is opened and read piece by piece (the first block and the
// last when nothing is known yet, then the middle), following the member read before it that it
// equals so far, and stops at the piece where it parts from every member read before it. A
// member compares each piece with the bytes of the member it follows: kept from when they were
// read, or else read again; where that member was not read as far yet, it is read on now, in
// step. Hashes of the pieces only choose whom to compare with.
//
// So a file is read up to where it parts from all others, and each byte once, but for a piece
// that a follower meets when it was not kept; at most two files are open at a time.
class TurnSorter {
 public:
  TurnSorter(BucketFiles& files, PartitionQueue& partitions, const ComparisonLimits& limits);

  // Finishes every class of equal files of the partition; a member that could not be read to the
  // end, or changed meanwhile, matches nothing.
  void Settle(Partition& partition);

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // A range of the members' bytes, compared in one step.
  struct Piece {
    std::uint64_t from;
    std::size_t length;
  };
  // The pieces of a partition: every member's bytes that are not known to agree.
  void PlanPieces(const Partition& partition);

  // Reads the member at `position` in its turn, as far as it follows another.
  void TakeTurn(std::uint32_t position);
  // Whom a member whose piece `depth` is `bytes` follows from there: `rep`, which it followed so
  // far, or one that parted from `rep` there; kNone when it equals none of them, and then `hash`
  // is the hash of its piece.
  std::uint32_t Match(std::uint32_t rep, std::uint32_t depth, const char* bytes, long got,
                      std::uint64_t& hash);
  static bool Equal(const std::vector<char>& kept, const char* bytes, long got);
  // The piece `depth` of the member at `position` equals `bytes`: compared with the bytes kept, or
  // read again.
  bool SameBytes(std::uint32_t position, std::uint32_t depth, const char* bytes, long got);
  // Reads the next piece of the member at `position`, which others follow, into theirs_; false
  // when it cannot be read (it is left out).
  bool ReadOn(std::uint32_t position, std::uint32_t depth, long& got);
  // Opens the member at `position` to be followed, held exclusively, closing the one open before.
  bool OpenRep(std::uint32_t position);
  void CloseRep();
  // Reads piece `depth` of the member's open file into `buffer`; -1 on a read error.
  long ReadPiece(Member& member, std::uint32_t depth, char* buffer);
  std::uint64_t Hash(const char* bytes, long got) const;
  void LeaveOut(std::uint32_t position);

  // The hash of piece `depth` of a member others follow, when it was read.
  bool HashOf(std::uint32_t position, std::uint32_t depth, std::uint64_t& hash) const;
  // The members that parted at piece `depth` from `rep` with a piece hashed `hash`.
  std::uint64_t PartedKey(std::uint32_t rep, std::uint32_t depth, std::uint64_t hash) const;

  // Bytes kept of pieces of members others follow, the least recently used dropped first.
  const std::vector<char>* Kept(std::uint32_t position, std::uint32_t depth);
  void Keep(std::uint32_t position, std::uint32_t depth, const char* bytes, long got);

  // Finishes the classes: each member others followed to the end, with them.
  void FinishClasses();
  void Release();

  BucketFiles& files_;
  PartitionQueue& partitions_;
  const ComparisonLimits& limits_;

  std::vector<Piece> pieces_;
  std::vector<std::uint32_t> members_;  // by position in the partition
  // Per position: whom it followed to the end (itself once it parted from all); kNone: left out.
  std::vector<std::uint32_t> follows_;
  // Per position that parted: from whom, at which piece, with what hash of that piece.
  std::vector<std::uint32_t> parted_from_;
  std::vector<std::uint32_t> parted_at_;
  std::vector<std::uint64_t> parted_hash_;
  std::unordered_multimap<std::uint64_t, std::uint32_t> parted_;
  // Hashes of the pieces read on of members others follow, after the one where they parted.
  std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> read_on_;
  std::uint32_t open_rep_ = kNone;

  struct KeptPiece {
    std::uint64_t key;
    std::vector<char> bytes;
  };
  std::list<KeptPiece> kept_;
  std::unordered_map<std::uint64_t, std::list<KeptPiece>::iterator> kept_at_;
  std::size_t kept_bytes_ = 0;

  Scratch own_;     // the piece of the member taking its turn
  Scratch theirs_;  // the piece of the member it follows
};

}  // namespace klonyx
