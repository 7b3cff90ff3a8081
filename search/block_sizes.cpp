// SPDX-License-Identifier: MIT
#include "block_sizes.h"

#include <algorithm>

namespace klonyx {

std::size_t LargestBlock(const ComparisonLimits& limits, std::size_t files) {
  return std::max<std::size_t>(
      1, std::min(limits.block_size, limits.lockstep_budget / std::max<std::size_t>(1, files)));
}

std::size_t LockstepBlock(const ComparisonLimits& limits, std::size_t files, std::uint64_t offset,
                          std::uint64_t size) {
  const std::size_t largest = LargestBlock(limits, files);
  const std::size_t grown = static_cast<std::size_t>(std::min<std::uint64_t>(offset, largest));
  // A small file is read whole with its first block: one read instead of two or three.
  const std::uint64_t first =
      offset == 0 && size < limits.whole_file ? size + 1 : limits.first_block;
  return FitToSize(std::max<std::size_t>(grown, std::min<std::uint64_t>(first, largest)), offset,
                   size);
}

std::size_t FirstChunk(const ComparisonLimits& limits, std::size_t files, std::uint64_t scan_size) {
  // Small chunks for a large bucket keep the memory held bounded.
  const std::size_t largest =
      std::clamp(limits.narrowing_budget / files, limits.min_narrowing_chunk,
                 std::max(limits.block_size, limits.min_narrowing_chunk));
  const std::uint64_t first = scan_size < limits.whole_file ? scan_size + 1 : limits.first_block;
  return FitToSize(static_cast<std::size_t>(std::min<std::uint64_t>(first, largest)), 0, scan_size);
}

std::size_t HeadLength(const ComparisonLimits& limits, std::uint64_t size) {
  return FitToSize(
      size < limits.whole_file ? static_cast<std::size_t>(size + 1) : limits.first_block, 0, size);
}

std::size_t HeadLengthInTurns(const ComparisonLimits& limits, std::uint64_t size) {
  // A file smaller than whole_file is whole as its head anyway.
  return size <= limits.whole_in_turns ? FitToSize(static_cast<std::size_t>(size + 1), 0, size)
                                       : HeadLength(limits, size);
}

std::uint64_t LastBlockWithHead(const ComparisonLimits& limits, std::uint64_t size,
                                std::uint64_t head) {
  const std::uint64_t last_start =
      LastBlockStart(Partition{{}, head, kOpenEnd, size}, limits.last_block);
  return last_start > head ? last_start : 0;
}

std::uint64_t LastBlockWithHead(const ComparisonLimits& limits, std::uint64_t size) {
  return LastBlockWithHead(limits, size, HeadLength(limits, size));
}

std::uint64_t LastBlockStart(const Partition& partition, std::size_t last_block) {
  if (last_block == 0 || partition.end != kOpenEnd ||
      partition.size <= partition.offset + last_block)
    return partition.offset;
  return partition.size - last_block;
}

std::size_t FitToSize(std::size_t block, std::uint64_t offset, std::uint64_t size) {
  // One byte past the size lets a file of that size end within the block. Past that size, a file
  // that has grown since is read on in full blocks.
  if (offset > size) return std::max<std::size_t>(1, block);
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(size - offset + 1, 1, std::max<std::size_t>(1, block)));
}

}  // namespace klonyx
