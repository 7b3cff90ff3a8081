// SPDX-License-Identifier: MIT
#include "content_split.h"

#include <algorithm>
#include <future>
#include <utility>

#include "platform/executor.h"
#include "platform/fork_join.h"
#include "platform/threads.h"
#include "search/block_sizes.h"

namespace klonyx {

namespace {

// Descriptors left to the rest of the program when the process's limit bounds the files held.
constexpr std::size_t kSpareDescriptors = 64;
// Files of a large bucket hashed whole as well as by their ends, to tell whether it parts in the
// middle of its files.
constexpr std::size_t kSampledForTheirMiddles = 64;

}  // namespace

ContentSplitter::ContentSplitter(SearchHost& host, SearchStats& stats,
                                 const ComparisonLimits& limits, HeldFiles* held)
    : stats_(stats),
      held_(held != nullptr ? held : &own_held_),
      limits_(limits),
      reader_(host, stats, limits_, held_,
              std::max<std::size_t>(1, std::min(limits.max_open_files, OpenFilesAllowed()))),
      files_(reader_.Files()),
      partitions_(reader_.Partitions()),
      second_limits_(limits) {
  // The second reader's blocks come on top of this one's: half the memory is enough to share.
  second_limits_.lockstep_budget = std::max<std::size_t>(1, limits.lockstep_budget / 2);
  second_limits_.narrowing_budget = std::max<std::size_t>(1, limits.narrowing_budget / 2);
}

ContentSplitter::~ContentSplitter() = default;

std::size_t ContentSplitter::OpenFilesAllowed() {
  const std::size_t limit = klonyx::OpenFileLimit();
  return limit - std::min(limit / 2, kSpareDescriptors);
}

void ContentSplitter::Split(std::size_t count, const NameOf& name_of, std::uint64_t scan_size,
                            ContentVerdicts& verdicts) {
  verdicts.Assign(count);
  reader_.Start(name_of, verdicts);
  files_.SetFetchAhead(0);  // a split that failed may have left it on
  name_of_ = &name_of;
  verdicts_ = &verdicts;
  try {
    SplitStarted(count, scan_size);
  } catch (...) {
    files_.End(true);  // a split cut short leaves no file of its bucket open, nor locked
    throw;
  }
}

void ContentSplitter::SplitStarted(std::size_t count, std::uint64_t scan_size) {
  std::vector<std::int32_t> member_of(count, -1);
  const bool in_turns = count > files_.MaxOpen();
  // One name per file, and the first reads: the bucket in partitions.
  if (!in_turns) {
    reader_.OpenToHold(member_of);
  } else {
    OpenInTurns(member_of, scan_size);
  }
  // First block, last block, the rest: each partition until it is a class or a file alone. A
  // large bucket is settled on two threads where there are.
  if (in_turns && SharingWanted()) {
    SettleShared();  // the same stages on two threads, each its share of the partitions
  } else {
    reader_.ReadFirstBlocks();
    reader_.ReadLastBlocks();
    SettlePending(SharingWanted());  // the rest
  }
  GiveVerdicts(member_of);
  if (in_turns) {  // a large bucket's memory is given back
    files_.End(true);
    partitions_.Release();
  }
}

void ContentSplitter::OpenInTurns(std::vector<std::int32_t>& member_of, std::uint64_t scan_size) {
  // Read in turns, members come one by one: room for all of them at once spares a large bucket
  // the copies, and the moments of holding two copies, of growing step by step.
  files_.Members().reserve(member_of.size());
  const std::size_t first_chunk = FirstChunk(limits_, member_of.size(), scan_size);
  if (first_chunk > scan_size) return reader_.ReadWholeInTurns(first_chunk, member_of);
  // Files no larger than a block are fetched whole as they are opened, a batch at a time: the
  // disk serves many at once, not two heads after one another, and a bucket that parts late
  // reads most of each file anyway.
  files_.SetFetchAhead(scan_size <= limits_.block_size ? limits_.block_size : 0);
  // Small files that part in their middle are hashed whole: else those that share their first and
  // last blocks are opened again to be read in turns, and copies read again for those. The first
  // files tell whether the bucket parts so.
  reader_.Hasher().HashWhole(false);
  const std::size_t sample = HeadLength(limits_, scan_size) < HeadLengthInTurns(limits_, scan_size)
                                 ? kSampledForTheirMiddles
                                 : 0;
  HashHeadsInTurns(member_of, sample);
  files_.SetFetchAhead(0);
}

void ContentSplitter::HashHeadsInTurns(std::vector<std::int32_t>& member_of, std::size_t sample) {
  const std::size_t count = member_of.size();
  TurnHasher& hasher = reader_.Hasher();
  // One head for each member at most: room for all at once, filled in place by both threads.
  std::vector<HashedMember> hashed(count);
  if (!SharingWanted()) {
    hashed.resize(hasher.HashHeads(member_of, 0, count, hashed, sample));
    return hasher.SplitByHash(hashed);
  }
  // The second reader hashes the second half of the records while this one hashes the first. No
  // file is locked meanwhile, so a file under names in both halves is read by both, as two
  // members; it becomes one again here.
  const std::size_t half = count / 2;
  std::size_t own_count = 0;
  HashedHeads theirs;
  // Both halves' heads are hashed alike: the second reader waits for what this one's first files
  // choose. It may: they are hashed here, at once, never after it.
  std::promise<bool> chosen;
  std::future<bool> whole = chosen.get_future();
  bool told = false;
  const auto tell = [&](bool hash_whole) {
    told = true;
    chosen.set_value(hash_whole);
  };
  if (sample == 0) tell(false);
  const SharedBucket bucket = Shared();
  RunWithSecond(
      [&](BucketReader& second, const StopFlag& stop) {
        const bool hash_whole = whole.get();
        theirs = HashHeadsOfRecords(second, bucket, member_of, half, count,
                                    std::span(hashed).subspan(half), hash_whole, &stop);
      },
      [&](const StopFlag& stop) {
        try {
          own_count = hasher.HashHeads(member_of, 0, half, std::span(hashed).first(half), sample,
                                       tell, &stop);
        } catch (...) {
          if (!told) chosen.set_exception(std::current_exception());  // the second stops too
          throw;
        }
      });
  hashed.resize(AddHashedHeads(files_, theirs, member_of, half, hashed, own_count).size());
  hasher.SplitByHash(hashed);
}

void ContentSplitter::SettlePending(bool share_turns, const StopFlag* stop) {
  while (!partitions_.Empty() && !Raised(stop)) {
    Partition partition = partitions_.Pop();
    if (share_turns && reader_.NeedsTurns(partition)) {
      reader_.ReleaseBlocks();  // read in turns, it takes no lockstep blocks
      SortShared(partition);
    } else {
      reader_.Settle(partition);
    }
  }
}

void ContentSplitter::SettleShared() {
  // Nothing to share until the bucket has fallen into partitions.
  while (partitions_.Pending().size() == 1) {
    Partition partition = partitions_.Pop();
    if (reader_.NeedsTurns(partition)) {
      reader_.ReleaseBlocks();
      SortShared(partition);
    } else {
      reader_.Settle(partition);
    }
  }
  // A partition too large to hold open is shared turn by turn.
  const std::vector<Partition>& pending = partitions_.Pending();
  for (const Partition& partition : pending) {
    if (partition.members.size() > files_.MaxOpen()) return SettlePending(true);
  }
  // The partitions settled last here go to the second reader, up to half of the members.
  std::size_t members = 0;
  for (const Partition& partition : pending) members += partition.members.size();
  std::size_t given = 0;
  std::size_t handed = 0;
  while (handed + 1 < pending.size() && 2 * (given + pending[handed].members.size()) <= members)
    given += pending[handed++].members.size();
  if (handed == 0) return SettlePending(true);

  PartitionShare share = TakePartitions(files_, partitions_, handed);
  SettledShare settled;
  const SharedBucket bucket = Shared();
  RunWithSecond(
      [&](BucketReader& second, const StopFlag& stop) {
        settled =
            SettlePartitions(second, bucket, share.records, std::move(share.partitions), &stop);
      },
      [&](const StopFlag& stop) { SettlePending(false, &stop); });
  AddSettled(files_, partitions_, share, settled);
}

void ContentSplitter::SortShared(Partition& partition) {
  // The second reader reaches the members through files of its own, numbered as their positions.
  TurnSorter& sorter = reader_.Sorter();
  TurnTree& tree = sorter.Start(partition);
  const std::vector<std::uint32_t> records = sorter.Records();
  std::vector<PassedOver> why;
  std::vector<PassedOver> own_why(records.size(), PassedOver::kNone);
  const SharedBucket bucket = Shared();
  RunWithSecond(
      [&](BucketReader& second, const StopFlag& stop) {
        why = TakeTurnsOf(second, bucket, records, tree, &stop);
      },
      [&](const StopFlag& stop) { sorter.TakeTurns(tree, records, own_why, &stop); });
  sorter.NoteWhy(own_why, why);
  sorter.MakeClasses();
}

void ContentSplitter::GiveVerdicts(const std::vector<std::int32_t>& member_of) {
  files_.End(false);
  const std::vector<Member>& members = files_.Members();
  for (std::size_t record = 0; record < member_of.size(); ++record) {
    if (member_of[record] < 0) continue;
    const Member& member = members[static_cast<std::size_t>(member_of[record])];
    (*verdicts_)[record].content_class = member.content_class;
    (*verdicts_)[record].why = member.why;
  }
}

bool ContentSplitter::SharingWanted() const {
  return limits_.threads != 1 && klonyx::CoresAvailable() > 1;
}

SharedBucket ContentSplitter::Shared() const {
  return SharedBucket{*name_of_, *verdicts_, files_.MaxOpen(), files_.FetchAhead()};
}

BucketReader& ContentSplitter::Second() {
  if (!second_) {
    second_ = std::make_unique<BucketReader>(quiet_host_, second_stats_, second_limits_, held_,
                                             files_.MaxOpen());
  }
  return *second_;
}

void ContentSplitter::RunWithSecond(
    const std::function<void(BucketReader& second, const StopFlag&)>& second_work,
    const std::function<void(const StopFlag&)>& own_work) {
  BucketReader& second = Second();
  const auto take_stats = [this] {
    stats_.bytes_read += std::exchange(second_stats_.bytes_read, 0);
    stats_.files_opened += std::exchange(second_stats_.files_opened, 0);
  };
  try {
    ForkJoin(
        Executor::Machine(),
        [&](const StopFlag& stop) {
          try {
            second_work(second, stop);
          } catch (...) {
            // A share cut short leaves none of its files open, nor locked against other programs.
            second.Files().End(true);
            throw;
          }
        },
        own_work, [this] { files_.WaitIfHeld(); });
  } catch (...) {
    take_stats();
    throw;
  }
  take_stats();
}

}  // namespace klonyx
