// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/stop_flag.h"
#include "search/file_source.h"
#include "search/partition_queue.h"
#include "search/pass_values.h"
#include "search/turn_tree.h"

namespace klonyx {

// Settles a partition larger than the files that may be held open, one file at a time and byte
// for byte. Each member in its turn is opened and read piece by piece (the first block and the
// last when nothing is known yet, then the middle), following a member read before it that it
// equals so far, and stops at the piece where it parts from every member read before it. A
// member compares each piece with the bytes of the member it follows: kept from when they were
// read, or else read again; where that member was not read as far yet, it is read on now, in
// step. Hashes of the pieces only choose whom to compare with.
//
// So a file is read up to where it parts from all others, and each byte once, but for a piece
// that a follower meets when it was not kept; at most two files are open at a time. The turns
// may be shared with a sorter on another thread, each reaching the members through its own files.
class TurnSorter {
 public:
  TurnSorter(FileSource& files, PartitionQueue& partitions, const ComparisonLimits& limits);

  // Finishes every class of equal files of the partition; a member that could not be read to the
  // end, or changed meanwhile, matches nothing.
  void Settle(Partition& partition);

  // The same in three steps, the turns shared: starts the partition's tree here;
  TurnTree& Start(Partition& partition);
  // closes the partition's members, each to be opened again in its turn, and gives their first
  // records by position;
  std::vector<std::uint32_t> Records();
  // takes turns of `tree` until none is left, here or on another thread, or until `stop` is
  // raised (the turns not taken then, the partition is not settled): `records` holds each
  // member's first record, by position, and `why` receives why a member was left out;
  void TakeTurns(TurnTree& tree, std::span<const std::uint32_t> records, std::span<PassedOver> why,
                 const StopFlag* stop = nullptr);
  // notes in the partition's members why they were left out, by position: as `why` says, else as
  // `otherwise` (the turns of another thread) says for one that has no reason yet;
  void NoteWhy(std::span<const PassedOver> why, std::span<const PassedOver> otherwise = {});
  // and once all are taken, finishes the classes of the partition started here.
  void MakeClasses();

 private:
  static constexpr std::uint32_t kNone = TurnTree::kNone;

  // Reads the member at `position` in its turn, as far as it follows another.
  void TakeTurn(std::uint32_t position);
  // Whom a member whose piece `depth` is `bytes` follows from there: `rep`, which it followed so
  // far, or one that parted from `rep` there; kNone when it equals none of them, and it is then
  // noted as parting there.
  std::uint32_t NextToFollow(std::uint32_t position, std::uint32_t rep, std::uint32_t depth,
                             const char* bytes, long got);
  // The piece `depth` of the member at `position` equals `bytes`: compared with the bytes kept, or
  // read again.
  bool SameBytes(std::uint32_t position, std::uint32_t depth, const char* bytes, long got);
  // Reads the next piece of the member at `position`, which others follow, into theirs_; false
  // when it cannot be read (it is left out).
  bool ReadOn(std::uint32_t position, std::uint32_t depth, long& got);
  // Opens the member at `position` to be followed, held exclusively, closing the one open before.
  bool OpenRep(std::uint32_t position);
  void CloseRep();
  // The member matches nothing, and none may follow it any more.
  void LeaveOut(std::uint32_t position);
  // Reads piece `depth` of the member's open file into `buffer`; -1 on a read error.
  long ReadPiece(Member& member, std::uint32_t depth, char* buffer);
  std::uint64_t Hash(const char* bytes, long got) const;
  static bool Equal(const std::vector<char>& kept, const char* bytes, long got);
  // The member taking its turn, or the one open to be followed.
  Member& MemberAt(std::uint32_t position) { return position == turn_at_ ? turn_ : rep_; }
  // A member to be opened, not open yet, for the one at `position`.
  Member Unopened(std::uint32_t position) const;
  // Closes the member and notes why it was left out, if it was.
  void CloseAndNote(Member& member, std::uint32_t position);

  FileSource& files_;
  PartitionQueue& partitions_;
  const ComparisonLimits& limits_;

  TurnTree tree_;                           // of the partition started here
  std::vector<std::uint32_t> own_members_;  // its members, by position
  TurnTree* turns_ = nullptr;               // the tree whose turns are being taken
  // Its members' first records, and why each was left out, by position: a member is made only
  // while its file is open, so a thread sharing a partition of a million files holds no table.
  std::span<const std::uint32_t> records_;
  std::span<PassedOver> why_;
  Member turn_;  // the member taking its turn
  std::uint32_t turn_at_ = kNone;
  Member rep_;  // the member followed, open while open_rep_ names it
  std::uint32_t open_rep_ = kNone;
  // What was kept of the first member as the turn began: a piece the tree drops meanwhile lives on
  // here until the turn ends, so the bytes kept stay under three times the tree's budget.
  std::vector<TurnTree::Bytes> first_pieces_;
  Scratch own_;     // the piece of the member taking its turn
  Scratch theirs_;  // the piece of the member it follows
};

}  // namespace klonyx
