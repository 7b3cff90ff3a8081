// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/partition_queue.h"
#include "search/pass_values.h"

namespace klonyx {

// How much each read of the comparison covers, by the limits it reads with.

// The largest block of each of `files` read in lockstep.
std::size_t LargestBlock(const ComparisonLimits& limits, std::size_t files);
// The block of each of `files` of `size` bytes read in lockstep from `offset`.
std::size_t LockstepBlock(const ComparisonLimits& limits, std::size_t files, std::uint64_t offset,
                          std::uint64_t size);
// The first chunk of each of `files` read whole in turns, whose size the scan saw as `scan_size`.
std::size_t FirstChunk(const ComparisonLimits& limits, std::size_t files, std::uint64_t scan_size);
// How much of a file of `size` bytes its head is: its first block, or all of it when small.
std::size_t HeadLength(const ComparisonLimits& limits, std::uint64_t size);
// How much of a file of `size` bytes is hashed as its head when its bucket is read in turns.
std::size_t HeadLengthInTurns(const ComparisonLimits& limits, std::uint64_t size);
// Where the last block hashed with a head of `head` bytes of a file of `size` bytes starts; 0 when
// none is.
std::uint64_t LastBlockWithHead(const ComparisonLimits& limits, std::uint64_t size,
                                std::uint64_t head);
std::uint64_t LastBlockWithHead(const ComparisonLimits& limits, std::uint64_t size);
// Where a partition's last block starts; its offset when the last block is not read on its own.
std::uint64_t LastBlockStart(const Partition& partition, std::size_t last_block);
// `block` cut to what a file of `size` bytes holds from `offset`, and one byte more.
std::size_t FitToSize(std::size_t block, std::uint64_t offset, std::uint64_t size);

}  // namespace klonyx
