// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "search/bucket_files.h"
#include "search/comparison_pass.h"
#include "search/partition_queue.h"

namespace klonyx {

// Settles a partition larger than the files that may be held open, whose members' hashes agree
// on every byte: each member is compared byte for byte with the first one, held open throughout,
// a batch at a time. The hash only chose the files compared; this decides.
class TurnComparer {
 public:
  // `blocks`: the memory the blocks are read into, shared with the other stages.
  TurnComparer(BucketFiles& files, PartitionQueue& partitions, const ComparisonLimits& limits,
               Scratch& blocks)
      : files_(files), partitions_(partitions), limits_(limits), blocks_(blocks) {}

  // Finishes the members equal to the first one as a class and gives back the others.
  void CompareAll(Partition& partition);

 private:
  // Reads `batch` in lockstep with `first` from the partition's offset on; moves each member of the
  // batch to `equal` or `differ`, or drops it. False when `first` could not be read.
  bool CompareWithFirst(Member& first, std::span<const std::uint32_t> batch,
                        const Partition& partition, std::vector<std::uint32_t>& equal,
                        std::vector<std::uint32_t>& differ);

  BucketFiles& files_;
  PartitionQueue& partitions_;
  const ComparisonLimits& limits_;
  Scratch& blocks_;
};

}  // namespace klonyx
