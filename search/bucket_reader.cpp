// SPDX-License-Identifier: MIT
#include "bucket_reader.h"

#include <algorithm>
#include <utility>

namespace klonyx {

BucketReader::BucketReader(SearchHost& host, SearchStats& stats, const ComparisonLimits& limits,
                           HeldFiles* held, std::size_t max_open)
    : files_(host, stats, held, max_open, limits.after_each_read),
      partitions_(files_),
      reading_splitter_(files_, partitions_, limits),
      lockstep_(files_, partitions_, reading_splitter_, limits, blocks_),
      hasher_(files_, partitions_, limits),
      sorter_(files_, partitions_, limits) {}

void BucketReader::Start(const NameOf& name_of, ContentVerdicts& verdicts) {
  files_.Start(name_of, verdicts);
  partitions_.Start();
}

void BucketReader::OpenToHold(std::vector<std::int32_t>& member_of) {
  bool hold_open = true;
  std::vector<std::uint32_t> held;
  InodeIndex by_inode;
  by_inode.Reserve(member_of.size());
  files_.OpenAheadUntil(member_of.size());
  for (std::uint32_t record = 0; record < member_of.size(); ++record) {
    std::int32_t index = files_.OpenMember(record, member_of, by_inode);
    if (index < 0 && files_.OutOfFiles() && hold_open) {
      // The process may hold fewer files than hoped: let go of this bucket's and read it in turns.
      files_.HoldFewerFiles(held);
      hold_open = false;
      index = files_.OpenMember(record, member_of, by_inode);
    }
    if (index < 0) continue;
    // Locked only once it shares a partition after its first block: a file that differs from all
    // the others at once matches nothing whether or not someone else holds it.
    if (!hold_open) files_.Close(files_[static_cast<std::uint32_t>(index)]);
    held.push_back(static_cast<std::uint32_t>(index));
  }
  files_.OpenAheadUntil(0);
  // Files of different sizes as opened cannot be equal: each size is a partition of its own.
  std::stable_sort(held.begin(), held.end(), [this](std::uint32_t a, std::uint32_t b) {
    return files_.SizeOf(files_[a]) < files_.SizeOf(files_[b]);
  });
  for (std::size_t start = 0; start < held.size();) {
    const std::uint64_t size = files_.SizeOf(files_[held[start]]);
    std::size_t end = start + 1;
    while (end < held.size() && files_.SizeOf(files_[held[end]]) == size) ++end;
    Partition partition;
    partition.members.assign(held.begin() + static_cast<std::ptrdiff_t>(start),
                             held.begin() + static_cast<std::ptrdiff_t>(end));
    partition.size = size;
    partitions_.Push(std::move(partition));
    start = end;
  }
}

void BucketReader::ReadWholeInTurns(std::size_t chunk, std::vector<std::int32_t>& member_of) {
  char* buffer = blocks_.Get(member_of.size() * chunk);
  readings_.clear();
  const auto read_whole = [&](Member& member, std::uint32_t index) {
    char* slot = buffer + readings_.size() * chunk;
    const long got = files_.Read(member, slot, chunk, 0);
    // A file read to its end is not opened again, whatever it turns out equal to: it must be
    // free of other holders and unchanged now. Any other is checked when it is opened again.
    if (got < 0) return;
    if (static_cast<std::size_t>(got) < chunk) {
      if (!files_.Lock(member)) return;
      files_.Close(member);
      if (member.why != PassedOver::kNone) return;
    }
    readings_.push_back(Reading{index, slot, got});
  };
  files_.ReadEachInTurn(member_of, read_whole, 0, member_of.size());
  BlockRead step;
  step.length = chunk;
  step.next.offset = chunk;
  step.ends_when_short = true;
  reading_splitter_.Refine(readings_, step);
}

template <typename Wanted>
void BucketReader::ReadBlocksOf(const Wanted& wanted) {
  later_.clear();
  std::vector<Partition> taken = partitions_.TakeFirst(partitions_.Pending().size());
  for (Partition& partition : taken) {
    if (partition.members.size() <= 1) {
      partitions_.MakeClass(partition.members);
    } else if (!NeedsTurns(partition) && wanted(partition)) {
      lockstep_.ReadStep(partition);
    } else {
      later_.push_back(std::move(partition));
    }
  }
  for (Partition& partition : later_) partitions_.Push(std::move(partition));
  later_.clear();
}

void BucketReader::ReadFirstBlocks() {
  ReadBlocksOf([](const Partition& partition) { return partition.offset == 0; });
}

void BucketReader::ReadLastBlocks() {
  ReadBlocksOf([this](const Partition& partition) { return lockstep_.LastBlockNext(partition); });
}

bool BucketReader::NeedsTurns(const Partition& partition) const {
  return partition.members.size() > 1 &&
         (partition.members.size() > files_.MaxOpen() || lockstep_.BlocksTooSmall(partition));
}

void BucketReader::Settle(Partition& partition) {
  if (partition.members.size() <= 1) {
    partitions_.MakeClass(partition.members);
  } else if (!NeedsTurns(partition)) {
    lockstep_.ReadStep(partition);
  } else {
    // Read in turns, it takes no lockstep blocks: the partitions held open before it leave theirs.
    blocks_.Release();
    sorter_.Settle(partition);
  }
}

void BucketReader::SettlePending(const StopFlag* stop) {
  while (!partitions_.Empty() && !Raised(stop)) {
    Partition partition = partitions_.Pop();
    Settle(partition);
  }
}

}  // namespace klonyx
