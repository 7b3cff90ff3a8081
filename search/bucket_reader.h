// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/stop_flag.h"
#include "search/content_verdicts.h"
#include "search/file_source.h"
#include "search/held_files.h"
#include "search/lockstep_reader.h"
#include "search/partition_queue.h"
#include "search/pass_values.h"
#include "search/reading_splitter.h"
#include "search/scratch.h"
#include "search/search_host.h"
#include "search/turn_hasher.h"
#include "search/turn_sorter.h"

namespace klonyx {

// What one thread reads a bucket with: its own FileSource and the stages over it. Each stage
// takes partitions from Partitions() and gives back there what they part into, or classes.
class BucketReader {
 public:
  BucketReader(SearchHost& host, SearchStats& stats, const ComparisonLimits& limits,
               HeldFiles* held, std::size_t max_open);
  BucketReader(const BucketReader&) = delete;
  BucketReader& operator=(const BucketReader&) = delete;

  // Starts a bucket named by `name_of`, whose verdicts are `verdicts`: no member and no partition.
  void Start(const NameOf& name_of, ContentVerdicts& verdicts);

  // One name per file, each held open: a partition per size as opened. `member_of` tells, per
  // record, the member that stands for its file; a file that cannot be opened matches nothing.
  void OpenToHold(std::vector<std::int32_t>& member_of);
  // One name per file, opened in turns, each no larger than `chunk` read whole at once and parted
  // by what it holds.
  void ReadWholeInTurns(std::size_t chunk, std::vector<std::int32_t>& member_of);
  // The first block of each partition pending that nothing was compared of yet, read in lockstep:
  // most files that differ do so early.
  void ReadFirstBlocks();
  // Then the last block of each that agrees on its first: files that differ late often do so near
  // their end.
  void ReadLastBlocks();
  // A partition too large, or of blocks too small, to be read in lockstep: read in turns.
  bool NeedsTurns(const Partition& partition) const;
  // Reads the partition's next block in lockstep (first, last, then the middle in growing
  // blocks), or all of it in turns, and gives back what it parts into.
  void Settle(Partition& partition);
  // Settles every partition pending until each is a class or a file alone, one partition after
  // another to its end, last pending first; or, once `stop` is raised, no partition more. A
  // second reader's share is settled so: its partitions have had their ends read or hashed, and
  // reading them stage by stage across the share made a shared bucket no faster on two threads
  // than on one.
  void SettlePending(const StopFlag* stop = nullptr);

  FileSource& Files() { return files_; }
  const FileSource& Files() const { return files_; }
  PartitionQueue& Partitions() { return partitions_; }
  TurnHasher& Hasher() { return hasher_; }
  TurnSorter& Sorter() { return sorter_; }
  // The lockstep blocks are not needed while a partition is read in turns.
  void ReleaseBlocks() { blocks_.Release(); }

 private:
  // Reads the next block in lockstep of each partition pending that `wanted` chooses and that
  // fits open, leaving the others pending as they were.
  template <typename Wanted>
  void ReadBlocksOf(const Wanted& wanted);

  FileSource files_;
  PartitionQueue partitions_;
  Scratch blocks_;  // the blocks of a partition read in lockstep, or first chunks
  ReadingSplitter reading_splitter_;
  LockstepReader lockstep_;
  TurnHasher hasher_;
  TurnSorter sorter_;
  std::vector<Reading> readings_;  // of first chunks read whole in turns
  std::vector<Partition> later_;   // partitions a stage leaves to the next
};

}  // namespace klonyx
