// SPDX-License-Identifier: MIT
#include "shared_stages.h"

#include <utility>

#include "platform/hold_points.h"

namespace klonyx {

namespace {

// Starts the share's reader on the bucket.
void StartShare(BucketReader& reader, const SharedBucket& bucket) {
  reader.Files().SetMaxOpen(bucket.max_open);
  reader.Files().SetFetchAhead(bucket.fetch_ahead);
  reader.Start(bucket.name_of, bucket.verdicts);
}

}  // namespace

// The share's members are copied out before the final End, so the result stands apart from this
// reader. A member may stand for several records, so the lists can be shorter than the range.
HashedHeads HashHeadsOfRecords(BucketReader& reader, const SharedBucket& bucket,
                               std::vector<std::int32_t>& member_of, std::size_t from,
                               std::size_t to, std::span<HashedMember> hashed, bool whole,
                               const StopFlag* stop) {
  StartShare(reader, bucket);
  FileSource& files = reader.Files();
  files.Members().reserve(to - from);
  reader.Hasher().HashWhole(whole);
  HashedHeads heads;
  heads.hashed = reader.Hasher().HashHeads(member_of, from, to, hashed, 0, nullptr, stop);
  heads.records.reserve(files.Members().size());
  heads.why.reserve(files.Members().size());
  for (const Member& member : files.Members()) {
    heads.records.push_back(member.record);
    heads.why.push_back(member.why);
  }
  files.End(true);
  return heads;
}

std::span<HashedMember> AddHashedHeads(FileSource& files, const HashedHeads& theirs,
                                       std::vector<std::int32_t>& member_of, std::size_t from,
                                       std::span<HashedMember> heads, std::size_t own) {
  // Indexes the members known before the share's are taken in, so that a file already hashed here
  // under another name is recognised by its identity.
  InodeIndex by_inode;
  by_inode.Reserve(files.Members().size());
  for (std::uint32_t index = 0; index < files.Members().size(); ++index)
    files.IndexMember(index, by_inode);
  std::vector<std::int32_t> own_index(theirs.records.size());
  std::vector<bool> met_before(theirs.records.size());
  HoldPacer pacer([&files] { files.WaitIfHeld(); });
  for (std::size_t at = 0; at < theirs.records.size(); ++at) {
    pacer.Step();
    own_index[at] = files.MemberFor(files.IdentityOfRecord(theirs.records[at]), by_inode);
    met_before[at] = own_index[at] >= 0;
    // Met before, it stands for itself among the own records, hashed here.
    if (!met_before[at])
      own_index[at] =
          static_cast<std::int32_t>(files.AddMember(theirs.records[at], theirs.why[at]));
  }
  // Entries from here on still hold the share's numbers. If its members 0, 1 and 2 become 5, 2 and
  // 6 here, entries 0, 1, 2, 1 turn into 5, 2, 6, 2. Negative entries name no member and stay.
  for (std::size_t record = from; record < member_of.size(); ++record) {
    if (member_of[record] >= 0)
      member_of[record] = own_index[static_cast<std::size_t>(member_of[record])];
  }
  // Their heads move down to follow the own ones; none moves up.
  std::size_t kept = own;
  // The share's heads begin at position `from` of the span. With 3 own heads, `from` at 10 and
  // four heads at 10 to 13 of which one is dropped, the rest land at 3, 4 and 5 and six are
  // returned. Moving in place needs `own` to be no greater than `from`, or heads not yet read
  // would be overwritten.
  for (const HashedMember& head : heads.subspan(from).first(theirs.hashed)) {
    // This file already has a member here, so a second head would set it against itself as if it
    // were two files.
    if (met_before[head.member]) continue;
    heads[kept] = head;
    // The share's number is read before the slot is overwritten, which matters when the head stays
    // in its own place.
    heads[kept++].member = static_cast<std::uint32_t>(own_index[head.member]);
  }
  return heads.first(kept);
}

PartitionShare TakePartitions(FileSource& files, PartitionQueue& partitions, std::size_t count) {
  PartitionShare share;
  share.partitions = partitions.TakeFirst(count);
  HoldPacer pacer([&files] { files.WaitIfHeld(); });
  for (Partition& partition : share.partitions) {
    // The index is taken by reference and rewritten in the partition. Members 7 and 4 become 0 and
    // 1, while own_member keeps 7 and 4 for AddSettled to find the way back.
    for (std::uint32_t& index : partition.members) {
      pacer.Step();
      Member& member = files[index];
      files.Close(member);  // the share opens it again if it needs to
      share.records.push_back(member.record);
      share.own_member.push_back(index);
      index = static_cast<std::uint32_t>(share.own_member.size() - 1);
    }
  }
  return share;
}

SettledShare SettlePartitions(BucketReader& reader, const SharedBucket& bucket,
                              std::span<const std::uint32_t> records,
                              std::vector<Partition> partitions, const StopFlag* stop) {
  StartShare(reader, bucket);
  FileSource& files = reader.Files();
  files.Members().reserve(records.size());
  // Added in the order of `records`, since the partitions already name their members by position
  // in it.
  for (const std::uint32_t record : records) files.AddMember(record);
  for (Partition& partition : partitions) reader.Partitions().Push(std::move(partition));
  reader.SettlePending(stop);
  files.End(false);
  SettledShare settled;
  settled.classes.reserve(records.size());
  settled.why.reserve(records.size());
  for (const Member& member : files.Members()) {
    settled.classes.push_back(member.content_class);
    settled.why.push_back(member.why);
  }
  // Classes, reasons and the class count are all taken out before the members and partitions are
  // let go.
  settled.class_count = reader.Partitions().ClassCount();
  files.End(true);
  reader.Partitions().Release();
  return settled;
}

void AddSettled(FileSource& files, PartitionQueue& partitions, const PartitionShare& share,
                const SettledShare& settled) {
  // Reserves a run of numbers for the share's classes: if the run starts at 5, its class 2 becomes
  // 7 here, and classes of different shares never collide. `settled` must come from this very
  // share, as both lists are read by the same position.
  const int first_class = partitions.AddClasses(settled.class_count);
  for (std::size_t at = 0; at < share.own_member.size(); ++at) {
    Member& member = files[share.own_member[at]];
    // kMatchesNothing is a mark, not a class number, so it must not be shifted; such a member
    // keeps the class it has here.
    if (settled.classes[at] != ContentVerdict::kMatchesNothing)
      member.content_class = first_class + settled.classes[at];
    member.why = settled.why[at];
  }
}

std::vector<PassedOver> TakeTurnsOf(BucketReader& reader, const SharedBucket& bucket,
                                    std::span<const std::uint32_t> records, TurnTree& tree,
                                    const StopFlag* stop) {
  StartShare(reader, bucket);
  // One entry for each record, by position; those for which the sorter reports no reason stay
  // kNone.
  std::vector<PassedOver> why(records.size(), PassedOver::kNone);
  reader.Sorter().TakeTurns(tree, records, why, stop);
  reader.Files().End(true);
  return why;
}

}  // namespace klonyx
