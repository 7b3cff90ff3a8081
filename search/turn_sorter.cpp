// SPDX-License-Identifier: MIT
#include "turn_sorter.h"

#include <xxhash.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "platform/hold_points.h"
#include "search/equal_bytes.h"

namespace klonyx {

TurnSorter::TurnSorter(FileSource& files, PartitionQueue& partitions,
                       const ComparisonLimits& limits)
    : files_(files), partitions_(partitions), limits_(limits) {}

void TurnSorter::Settle(Partition& partition) {
  TurnTree& tree = Start(partition);
  const std::vector<std::uint32_t> records = Records();
  std::vector<PassedOver> why(records.size(), PassedOver::kNone);
  TakeTurns(tree, records, why);
  NoteWhy(why);
  MakeClasses();
}

std::vector<std::uint32_t> TurnSorter::Records() {
  std::vector<std::uint32_t> records;
  records.reserve(own_members_.size());
  for (const std::uint32_t index : own_members_) {
    files_.Close(files_[index]);  // each is opened again in its turn
    records.push_back(files_[index].record);
  }
  return records;
}

void TurnSorter::NoteWhy(std::span<const PassedOver> why, std::span<const PassedOver> otherwise) {
  for (std::size_t at = 0; at < own_members_.size(); ++at) {
    Member& member = files_[own_members_[at]];
    if (why[at] != PassedOver::kNone) {
      member.why = why[at];
    } else if (member.why == PassedOver::kNone && !otherwise.empty()) {
      member.why = otherwise[at];
    }
  }
}

TurnTree& TurnSorter::Start(Partition& partition) {
  tree_.Start(partition, limits_);
  own_members_ = std::move(partition.members);
  return tree_;
}

void TurnSorter::TakeTurns(TurnTree& tree, std::span<const std::uint32_t> records,
                           std::span<PassedOver> why, const StopFlag* stop) {
  turns_ = &tree;
  records_ = records;
  why_ = why;
  HoldPacer pacer([this] { files_.WaitIfHeld(); });
  try {
    for (std::uint32_t from = 0, to = 0; !Raised(stop) && tree.NextTurns(from, to);) {
      // Members come in the order of their records: they are opened a batch ahead.
      files_.OpenAheadUntil(records_[to - 1] + std::size_t{1});
      for (std::uint32_t position = from; position < to && !Raised(stop); ++position) {
        pacer.Step();
        TakeTurn(position);
      }
      files_.OpenAheadUntil(0);
    }
  } catch (...) {
    // The files of a turn cut short are let go, and no longer held by any splitter of ours.
    files_.Close(turn_);
    files_.Close(rep_);
    turn_at_ = kNone;
    open_rep_ = kNone;
    throw;
  }
  CloseRep();
  first_pieces_.clear();
  turns_ = nullptr;
  records_ = {};
  why_ = {};
}

Member TurnSorter::Unopened(std::uint32_t position) const {
  Member member;
  member.record = records_[position];
  return member;
}

void TurnSorter::CloseAndNote(Member& member, std::uint32_t position) {
  files_.Close(member);
  if (member.why != PassedOver::kNone) why_[position] = member.why;
}

void TurnSorter::TakeTurn(std::uint32_t position) {
  TurnTree& tree = *turns_;
  turn_ = Unopened(position);
  turn_at_ = position;
  Member& member = turn_;
  // Whether someone else holds it matters only once it equals another.
  if (!files_.Reopen(member, false)) {
    CloseAndNote(member, position);
    turn_at_ = kNone;
    return LeaveOut(position);
  }
  std::uint32_t rep = 0;
  {
    // Most members follow the first for most of their pieces: what is kept of it is taken once
    // a turn, not looked up under the lock piece by piece, which the other thread waits for.
    const std::lock_guard lock(tree.Mutex());
    tree.KeptPieces(rep, first_pieces_);
  }
  std::uint32_t depth = 0;
  bool parted = false;
  const auto pieces = static_cast<std::uint32_t>(tree.Pieces().size());
  for (; depth < pieces; ++depth) {
    char* bytes = own_.Get(std::max<std::size_t>(1, tree.Pieces()[depth].length));
    const long got = ReadPiece(member, depth, bytes);
    if (got < 0) break;
    const std::uint32_t next = NextToFollow(position, rep, depth, bytes, got);
    if (next == kNone) {
      parted = true;
      break;
    }
    // Equal so far to another file: from now on nobody else may hold it.
    if (!files_.Lock(member)) break;
    rep = next;
  }
  first_pieces_.clear();
  CloseAndNote(member, position);  // checks it after its last read
  const bool read = (parted || depth == pieces) && member.why == PassedOver::kNone;
  turn_at_ = kNone;
  CloseRep();
  const std::lock_guard lock(tree.Mutex());
  if (!read) {
    tree.LeaveOut(position);
  } else if (!parted) {
    tree.SetFollows(position, rep);
  }
}

std::uint32_t TurnSorter::NextToFollow(std::uint32_t position, std::uint32_t rep,
                                       std::uint32_t depth, const char* bytes, long got) {
  TurnTree& tree = *turns_;
  // The tree is locked only to look and to note: files are read and bytes compared unlocked.
  TurnTree::Bytes kept;
  bool followed = false;
  bool known = false;
  std::uint64_t theirs = 0;
  if (rep == 0 && depth < first_pieces_.size() && first_pieces_[depth]) {
    followed = !tree.Left(rep);
    kept = first_pieces_[depth];
  } else {
    const std::lock_guard lock(tree.Mutex());
    followed = !tree.Left(rep);
    if (followed) {
      kept = tree.Kept(rep, depth);
      known = kept || tree.HashOf(rep, depth, theirs);
    }
  }
  // Most members follow the one before them: only a piece that parts from it needs its hash.
  std::optional<std::uint64_t> hashed;
  const auto hash = [&] {
    if (!hashed) hashed = Hash(bytes, got);
    return *hashed;
  };
  if (followed) {
    if (kept) {
      if (Equal(*kept, bytes, got)) return rep;
    } else if (known) {
      if (theirs == hash() && SameBytes(rep, depth, bytes, got)) return rep;
    } else {
      // Not read this far yet: read on now, in step with this member.
      long their_got = 0;
      if (ReadOn(rep, depth, their_got) && their_got == got &&
          EqualBytes(theirs_.Get(1), bytes, static_cast<std::size_t>(got)))
        return rep;
    }
  }
  std::vector<std::uint32_t> tried;
  for (;;) {
    std::vector<std::uint32_t> others;
    {
      const std::lock_guard lock(tree.Mutex());
      others = tree.PartedFrom(rep, depth, hash());
      std::erase_if(others, [&](std::uint32_t other) {
        return std::find(tried.begin(), tried.end(), other) != tried.end();
      });
      // Parting here from all read before it is noted as the last were looked at: a member
      // equal to it that takes its turn meanwhile finds it.
      if (others.empty()) {
        tree.Part(position, rep, depth, hash());
        return kNone;
      }
    }
    for (const std::uint32_t other : others) {
      tried.push_back(other);
      if (SameBytes(other, depth, bytes, got)) return other;
    }
  }
}

bool TurnSorter::Equal(const std::vector<char>& kept, const char* bytes, long got) {
  return kept.size() == static_cast<std::size_t>(got) &&
         EqualBytes(kept.data(), bytes, static_cast<std::size_t>(got));
}

bool TurnSorter::SameBytes(std::uint32_t position, std::uint32_t depth, const char* bytes,
                           long got) {
  TurnTree& tree = *turns_;
  TurnTree::Bytes kept;
  std::uint64_t hash = 0;
  {
    const std::lock_guard lock(tree.Mutex());
    kept = tree.Kept(position, depth);
    tree.HashOf(position, depth, hash);
  }
  if (kept) return Equal(*kept, bytes, got);
  // Read again, and kept for those that come next.
  if (!OpenRep(position)) return false;
  char* theirs = theirs_.Get(std::max<std::size_t>(1, tree.Pieces()[depth].length));
  const long their_got = ReadPiece(MemberAt(position), depth, theirs);
  if (their_got < 0 || Hash(theirs, their_got) != hash) {
    // Unreadable now, or not what it held when first read: it changed.
    if (their_got >= 0) MemberAt(position).why = PassedOver::kChanged;
    LeaveOut(position);
    return false;
  }
  TurnTree::Bytes copy = tree.CopyToKeep(theirs, their_got);
  {
    const std::lock_guard lock(tree.Mutex());
    tree.Keep(position, depth, std::move(copy));
  }
  return their_got == got && EqualBytes(theirs, bytes, static_cast<std::size_t>(got));
}

bool TurnSorter::ReadOn(std::uint32_t position, std::uint32_t depth, long& got) {
  TurnTree& tree = *turns_;
  if (!OpenRep(position)) return false;
  char* theirs = theirs_.Get(std::max<std::size_t>(1, tree.Pieces()[depth].length));
  got = ReadPiece(MemberAt(position), depth, theirs);
  if (got < 0) {
    LeaveOut(position);
    return false;
  }
  const std::uint64_t hash = Hash(theirs, got);
  TurnTree::Bytes copy = tree.CopyToKeep(theirs, got);
  const std::lock_guard lock(tree.Mutex());
  // Another thread may have read it on meanwhile, for a member of its own.
  std::uint64_t known = 0;
  if (!tree.HashOf(position, depth, known)) tree.ReadOn(position, hash);
  tree.Keep(position, depth, std::move(copy));
  return true;
}

bool TurnSorter::OpenRep(std::uint32_t position) {
  if (open_rep_ == position) return true;
  CloseRep();
  rep_ = Unopened(position);
  if (!files_.Reopen(rep_, true)) {
    CloseAndNote(rep_, position);
    LeaveOut(position);
    return false;
  }
  open_rep_ = position;
  return true;
}

void TurnSorter::CloseRep() {
  if (open_rep_ == kNone) return;
  CloseAndNote(rep_, open_rep_);  // checks it after its last read
  if (rep_.why != PassedOver::kNone) LeaveOut(open_rep_);
  open_rep_ = kNone;
}

void TurnSorter::LeaveOut(std::uint32_t position) {
  const std::lock_guard lock(turns_->Mutex());
  turns_->LeaveOut(position);
}

long TurnSorter::ReadPiece(Member& member, std::uint32_t depth, char* buffer) {
  const TurnTree::Piece& piece = turns_->Pieces()[depth];
  return files_.Read(member, buffer, piece.length, piece.from);
}

std::uint64_t TurnSorter::Hash(const char* bytes, long got) const {
  const std::uint64_t hash =
      XXH3_64bits_withSeed(bytes, static_cast<std::size_t>(got), static_cast<std::uint64_t>(got));
  const unsigned bits = std::min(limits_.hash_bits, 64u);
  return bits >= 64 ? hash : hash & ((std::uint64_t{1} << bits) - 1);
}

void TurnSorter::MakeClasses() {
  // Members of a class are chained after the one they follow, in order of position; the chains
  // take the room of what the turns needed to find whom to follow.
  tree_.ReleaseAllButFollows();
  const std::uint32_t count = tree_.Count();
  std::vector<std::uint32_t> first(count, kNone);
  std::vector<std::uint32_t> next(count, kNone);
  std::vector<std::uint32_t> last(count, kNone);
  for (std::uint32_t position = 0; position < count; ++position) {
    const std::uint32_t rep = tree_.Follows(position);
    if (rep == kNone || tree_.Left(position)) continue;
    if (first[rep] == kNone) {
      first[rep] = position;
    } else {
      next[last[rep]] = position;
    }
    last[rep] = position;
  }
  std::vector<std::uint32_t> members;
  HoldPacer pacer([this] { files_.WaitIfHeld(); });
  for (std::uint32_t rep = 0; rep < count; ++rep) {
    pacer.Step();
    members.clear();
    for (std::uint32_t at = first[rep]; at != kNone; at = next[at])
      members.push_back(own_members_[at]);
    partitions_.MakeClass(members);
  }
  // A large partition's bookkeeping is given back with it.
  tree_.Release();
  own_members_ = {};
}

}  // namespace klonyx
