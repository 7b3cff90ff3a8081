// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "search/file_source.h"
#include "search/partition_queue.h"
#include "search/pass_values.h"

namespace klonyx {

// What a partition's read of one block each covers, and what the partitions it splits into know
// then.
struct BlockRead {
  std::uint64_t from = 0;
  std::size_t length = 0;
  Partition next;                // offset, end and size of the partitions that agree on the step
  bool ends_when_short = false;  // files that ended within the step are equal to their end
};

// Splits the members just read by what they read: members of equal readings go on as a partition
// (held from now on), or are finished when they were compared to their end; a member alone with
// its reading differs from every other.
class ReadingSplitter {
 public:
  ReadingSplitter(FileSource& files, PartitionQueue& partitions, const ComparisonLimits& limits);

  void Refine(std::span<const Reading> readings, const BlockRead& step);

 private:
  // Groups readings of equal length, file size and bytes: grouped_ lists them group after group,
  // each group ending at the next entry of group_ends_.
  void GroupEqualReadings();
  // Few readings: each is compared with the first reading of every group found so far.
  void GroupFewReadings();
  // Many: those equal to the first found with EqualBytes; the others sorted by length and hash,
  // each run of equal hashes settled with EqualBytes.
  void GroupManyReadings();
  bool EqualReadings(std::uint32_t a, std::uint32_t b) const;

  FileSource& files_;
  PartitionQueue& partitions_;
  std::uint64_t hash_mask_;            // the bits of a block's hash that the limits keep
  std::span<const Reading> readings_;  // of the call of Split
  std::vector<std::uint32_t> grouped_;
  std::vector<std::size_t> group_ends_;
};

}  // namespace klonyx
