// SPDX-License-Identifier: MIT
#include "lockstep_reader.h"

#include <algorithm>

#include "search/block_sizes.h"

namespace klonyx {

BlockRead LockstepReader::NextBlock(const Partition& partition) const {
  const std::size_t files = partition.members.size();
  BlockRead step;
  step.next.offset = partition.offset;
  step.next.end = partition.end;
  step.next.size = partition.size;
  std::size_t block = LockstepBlock(limits_, files, partition.offset, partition.size);
  // Files equal by the hash of all their bytes most likely are equal: each is read whole at once
  // where the blocks allow, not by its first block, its last and then its middle.
  if (partition.offset == 0 && partition.hashed_whole)
    block = FitToSize(LargestBlock(limits_, files), 0, partition.size);
  // After the first block, the last one: files that differ late often do so near their end.
  const std::uint64_t last_start =
      LastBlockStart(partition, std::min(limits_.last_block, LargestBlock(limits_, files)));
  if (partition.offset > 0 && last_start > partition.offset &&
      partition.offset + block <= partition.size) {
    step.from = last_start;
    step.length = static_cast<std::size_t>(partition.size - last_start + 1);
    step.next.end = last_start;
    return step;
  }
  step.from = partition.offset;
  step.length = block;
  if (partition.end != kOpenEnd) {
    step.length =
        static_cast<std::size_t>(std::min<std::uint64_t>(block, partition.end - partition.offset));
  } else {
    step.ends_when_short = true;
  }
  step.next.offset = partition.offset + step.length;
  return step;
}

bool LockstepReader::BlocksTooSmall(const Partition& partition) const {
  // The first and last blocks are read in step: most partitions part there, and each is one read.
  constexpr std::size_t kSmallBlock = 16 << 10;
  constexpr std::uint64_t kMostSteps = 64;
  if (partition.offset == 0 || NextBlock(partition).from != partition.offset) return false;
  const std::size_t block = LargestBlock(limits_, partition.members.size());
  const std::uint64_t end = partition.end != kOpenEnd ? partition.end : partition.size + 1;
  return block < kSmallBlock && end > partition.offset &&
         end - partition.offset > kMostSteps * block;
}

void LockstepReader::ReadStep(Partition& partition) {
  const BlockRead step = NextBlock(partition);
  char* buffer = blocks_.Get(partition.members.size() * step.length);
  read_members_.clear();
  for (const std::uint32_t index : partition.members) {
    Member& member = files_[index];
    if (!member.fd.valid() && !files_.Reopen(member, true)) {
      if (!files_.OutOfFiles()) continue;
      // Fewer files may be held than this partition has: it is read again, in smaller turns.
      files_.HoldFewerFiles(partition.members);
      partitions_.Push(std::move(partition));
      return;
    }
    read_members_.push_back(index);
  }
  // The members' blocks are read together: in batches where the system takes them so.
  files_.ReadTogether(read_members_, step.from, step.length, buffer, readings_);
  splitter_.Refine(readings_, step);
}

}  // namespace klonyx
