// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "search/file_source.h"
#include "search/partition_queue.h"
#include "search/pass_values.h"
#include "search/reading_splitter.h"

namespace klonyx {

// Reads a partition no larger than the files that may be held open, its members held open
// together: one block of each at a time, the first, then the last, then the middle in growing
// blocks, and splits it wherever the contents differ. A file alone in its partition is not read
// any further, so every byte is read at most once.
class LockstepReader {
 public:
  // `blocks`: the memory the blocks are read into, shared with the other stages.
  LockstepReader(FileSource& files, PartitionQueue& partitions, ReadingSplitter& splitter,
                 const ComparisonLimits& limits, Scratch& blocks)
      : files_(files),
        partitions_(partitions),
        splitter_(splitter),
        limits_(limits),
        blocks_(blocks) {}

  // Reads the partition's next step and gives back what it splits into. When the process cannot
  // hold all of its files, it goes back to be read in smaller turns.
  void ReadStep(Partition& partition);
  // Its middle is left to read, and it has so many members that their blocks in step would be
  // small for it: a read in turns, a file at a time in larger pieces, costs less.
  bool BlocksTooSmall(const Partition& partition) const;
  // Its first block agreed, its next read is its last block.
  bool LastBlockNext(const Partition& partition) const {
    return partition.offset > 0 && NextBlock(partition).from != partition.offset;
  }

 private:
  BlockRead NextBlock(const Partition& partition) const;

  FileSource& files_;
  PartitionQueue& partitions_;
  ReadingSplitter& splitter_;
  const ComparisonLimits& limits_;
  Scratch& blocks_;
  std::vector<std::uint32_t> read_members_;  // the members open to be read
  std::vector<Reading> readings_;
};

}  // namespace klonyx
