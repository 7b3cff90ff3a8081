// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/stop_flag.h"
#include "search/bucket_reader.h"
#include "search/content_verdicts.h"
#include "search/file_source.h"
#include "search/partition_queue.h"
#include "search/pass_values.h"
#include "search/turn_hasher.h"
#include "search/turn_tree.h"

namespace klonyx {

// The stages a large bucket's reading is shared in between threads. Each runs on any thread with
// a BucketReader of that thread's own and takes plain data (a range of records, partitions of
// members named by their records) and gives plain data back, which the bucket's own reader takes
// in with the Add… functions. Members are numbered anew in each share.

// The bucket a share belongs to, and how its reader opens files.
struct SharedBucket {
  const NameOf& name_of;
  ContentVerdicts& verdicts;  // each record's verdict is written by the share that opens it
  std::size_t max_open;       // files the share may hold open
  std::size_t fetch_ahead;    // as FileSource::SetFetchAhead
};

// The heads of a range of records, hashed as a bucket of its own.
struct HashedHeads {
  std::vector<std::uint32_t> records;  // by member: its first record
  std::vector<PassedOver> why;         // by member: why one not hashed was left out
  std::size_t hashed = 0;              // entries of the span filled, numbered by these members
};
// Hashes the heads of the records [from, to) into `hashed` (whole files where `whole`): sets
// their identities and their entries of `member_of`, numbered by the share's own members. Once
// `stop` is raised the records left are not opened, and what was hashed is not the range's.
HashedHeads HashHeadsOfRecords(BucketReader& reader, const SharedBucket& bucket,
                               std::vector<std::int32_t>& member_of, std::size_t from,
                               std::size_t to, std::span<HashedMember> hashed, bool whole,
                               const StopFlag* stop = nullptr);
// Takes in the heads of the records [from, member_of.size()) hashed by another reader after the
// `own` heads hashed here: their members become this reader's, a file met under two names
// becoming one, `member_of` renumbered, and the heads moved down to follow the own ones. The heads
// kept.
std::span<HashedMember> AddHashedHeads(FileSource& files, const HashedHeads& theirs,
                                       std::vector<std::int32_t>& member_of, std::size_t from,
                                       std::span<HashedMember> heads, std::size_t own);

// Partitions handed to another reader: members numbered by `records` (member i is the file of the
// record records[i], not open), and for each the member of the reader that handed them over.
struct PartitionShare {
  std::vector<Partition> partitions;
  std::vector<std::uint32_t> records;
  std::vector<std::uint32_t> own_member;
};
// Closes the `count` partitions pushed first and hands them over.
PartitionShare TakePartitions(FileSource& files, PartitionQueue& partitions, std::size_t count);
// What settling a share told: by member, its class numbered from 0 and why one that matches
// nothing was left out.
struct SettledShare {
  std::vector<int> classes;
  std::vector<PassedOver> why;
  int class_count = 0;
};
// Settles `partitions` of members numbered by `records` until each is a class or a file alone;
// once `stop` is raised, no partition more (and what it gives back settles nothing).
SettledShare SettlePartitions(BucketReader& reader, const SharedBucket& bucket,
                              std::span<const std::uint32_t> records,
                              std::vector<Partition> partitions, const StopFlag* stop = nullptr);
// Takes in the classes of a share settled elsewhere, numbered after those found here.
void AddSettled(FileSource& files, PartitionQueue& partitions, const PartitionShare& share,
                const SettledShare& settled);

// Takes turns of `tree`, a partition of members numbered by `records` (member i is the file of the
// record records[i], not open) that another reader settles; why each member was left out, where
// it was here. Once `stop` is raised it takes no turn more.
std::vector<PassedOver> TakeTurnsOf(BucketReader& reader, const SharedBucket& bucket,
                                    std::span<const std::uint32_t> records, TurnTree& tree,
                                    const StopFlag* stop = nullptr);

}  // namespace klonyx
