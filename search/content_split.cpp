// SPDX-License-Identifier: MIT
#include "content_split.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "platform/hold_points.h"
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
      files_(host, stats, held_,
             std::max<std::size_t>(1, std::min(limits.max_open_files, OpenFilesAllowed())),
             limits_.after_each_read),
      partitions_(files_),
      reading_splitter_(files_, partitions_, limits_),
      lockstep_(files_, partitions_, reading_splitter_, limits_, blocks_),
      hasher_(files_, partitions_, limits_),
      sorter_(files_, partitions_, limits_) {}

ContentSplitter::~ContentSplitter() = default;

std::size_t ContentSplitter::OpenFilesAllowed() {
  const std::size_t limit = klonyx::OpenFileLimit();
  return limit - std::min(limit / 2, kSpareDescriptors);
}

void ContentSplitter::Split(std::size_t count, const NameOf& name_of, std::uint64_t scan_size,
                            ContentVerdicts& verdicts) {
  verdicts.Assign(count);
  files_.Start(name_of, verdicts);
  files_.SetFetchAhead(0);  // a split that failed may have left it on
  partitions_.Start();
  name_of_ = &name_of;
  verdicts_ = &verdicts;

  try {
    SplitStarted(count, scan_size, verdicts);
  } catch (...) {
    files_.End(true);  // a split cut short leaves no file of its bucket open, nor locked
    throw;
  }
}

void ContentSplitter::SplitStarted(std::size_t count, std::uint64_t scan_size,
                                   ContentVerdicts& verdicts) {
  std::vector<std::int32_t> member_of(count, -1);
  const bool in_turns = count > files_.MaxOpen();
  if (!in_turns) {
    OpenToHold(member_of);
  } else {
    // Read in turns, members come one by one: room for all of them at once spares a large bucket
    // the copies, and the moments of holding two copies, of growing step by step.
    files_.Members().reserve(count);
    const std::size_t first_chunk = FirstChunk(limits_, count, scan_size);
    if (first_chunk > scan_size) {
      ReadWholeInTurns(first_chunk, member_of);
    } else {
      // Files no larger than a block are fetched whole as they are opened, a batch at a time:
      // the disk serves many at once, not two heads after one another, and a bucket that parts
      // late reads most of each file anyway.
      files_.SetFetchAhead(scan_size <= limits_.block_size ? limits_.block_size : 0);
      // Small files that part in their middle are hashed whole: else those that share their first
      // and last blocks are opened again to be read in turns, and copies read again for those.
      // The first files tell whether the bucket parts so.
      hasher_.HashWhole(false);
      const std::size_t sample =
          HeadLength(limits_, scan_size) < HeadLengthInTurns(limits_, scan_size)
              ? kSampledForTheirMiddles
              : 0;
      HashHeadsInTurns(*name_of_, verdicts, member_of, sample);
      files_.SetFetchAhead(0);
    }
  }
  // Read in turns, the bucket is large: its partitions are settled on two threads where there are.
  if (in_turns && HelperWanted()) {
    SettleWithHelper(*name_of_, verdicts);
  } else {
    SettlePending();
  }

  files_.End(false);
  const std::vector<Member>& members = files_.Members();
  for (std::size_t record = 0; record < count; ++record) {
    if (member_of[record] < 0) continue;
    const Member& member = members[static_cast<std::size_t>(member_of[record])];
    verdicts[record].content_class = member.content_class;
    verdicts[record].why = member.why;
  }
  if (in_turns) {  // a large bucket's memory is given back
    files_.End(true);
    partitions_.Release();
  }
}

void ContentSplitter::OpenToHold(std::vector<std::int32_t>& member_of) {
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

void ContentSplitter::ReadWholeInTurns(std::size_t chunk, std::vector<std::int32_t>& member_of) {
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

void ContentSplitter::HashHeadsInTurns(const NameOf& name_of, ContentVerdicts& verdicts,
                                       std::vector<std::int32_t>& member_of, std::size_t sample) {
  const std::size_t count = member_of.size();
  // One head for each member at most: room for all at once, filled in place by both threads.
  std::vector<HashedMember> hashed(count);
  if (!HelperWanted()) {
    hashed.resize(hasher_.HashHeads(member_of, 0, count, hashed, sample));
    return hasher_.SplitByHash(hashed);
  }
  // The helper hashes the second half of the records while this splitter hashes the first. No
  // file is locked meanwhile, so a file under names in both halves is read by both, as two
  // members; it becomes one again here.
  const std::size_t half = count / 2;
  const std::span<HashedMember> own(hashed.data(), half);
  const std::span<HashedMember> helpers(hashed.data() + half, count - half);
  std::size_t own_count = 0;
  Heads theirs;
  ContentSplitter& helper = Helper();
  // Both halves' heads are hashed alike: the helper waits for what this splitter's first files
  // choose.
  std::promise<bool> chosen;
  std::future<bool> whole = chosen.get_future();
  bool told = false;
  const auto tell = [&](bool hash_whole) {
    told = true;
    chosen.set_value(hash_whole);
  };
  if (sample == 0) tell(false);
  RunWithHelper(
      [&] {
        helper.hasher_.HashWhole(whole.get());
        theirs = helper.HashHeadsFor(name_of, verdicts, member_of, half, count, helpers,
                                     files_.MaxOpen());
      },
      [&] {
        try {
          own_count = hasher_.HashHeads(member_of, 0, half, own, sample, tell);
        } catch (...) {
          if (!told) chosen.set_exception(std::current_exception());  // the helper stops too
          throw;
        }
      });

  InodeIndex by_inode;
  by_inode.Reserve(files_.Members().size());
  for (std::uint32_t index = 0; index < files_.Members().size(); ++index)
    files_.IndexMember(index, by_inode);
  std::vector<std::int32_t> own_index(theirs.records.size());
  std::vector<bool> met_before(theirs.records.size());
  HoldPacer pacer([this] { files_.WaitIfHeld(); });
  for (std::size_t at = 0; at < theirs.records.size(); ++at) {
    pacer.Step();
    own_index[at] = files_.MemberFor(verdicts[theirs.records[at]].identity, by_inode);
    met_before[at] = own_index[at] >= 0;
    // Met before, it stands for itself in the first half, hashed there.
    if (!met_before[at])
      own_index[at] =
          static_cast<std::int32_t>(files_.AddMember(theirs.records[at], theirs.why[at]));
  }
  for (std::size_t record = half; record < count; ++record) {
    if (member_of[record] >= 0)
      member_of[record] = own_index[static_cast<std::size_t>(member_of[record])];
  }
  // The helper's heads move down to follow this splitter's; none moves up.
  std::size_t kept = own_count;
  for (const HashedMember& head : helpers.first(theirs.hashed)) {
    if (met_before[head.member]) continue;
    hashed[kept] = head;
    hashed[kept++].member = static_cast<std::uint32_t>(own_index[head.member]);
  }
  hashed.resize(kept);
  hasher_.SplitByHash(hashed);
}

void ContentSplitter::SettlePending() {
  while (!partitions_.Empty()) SettleNext();
}

void ContentSplitter::SettleNext() {
  Partition partition = partitions_.Pop();
  if (partition.members.size() <= 1) {
    partitions_.MakeClass(partition.members);
  } else if (partition.members.size() <= files_.MaxOpen() && !lockstep_.BlocksTooSmall(partition)) {
    lockstep_.ReadStep(partition);
  } else {
    // Read in turns, it takes no lockstep blocks: the partitions held open before it leave theirs.
    blocks_.Release();
    if (HelperWanted() && !is_helper_ && !helper_busy_ && name_of_ != nullptr) {
      SortWithHelper(partition);
    } else {
      sorter_.Settle(partition);
    }
  }
}

void ContentSplitter::SettleWithHelper(const NameOf& name_of, ContentVerdicts& verdicts) {
  // Nothing to share until the bucket has fallen into partitions.
  while (partitions_.Pending().size() == 1) SettleNext();
  // A partition too large to hold open is shared turn by turn.
  const std::vector<Partition>& pending = partitions_.Pending();
  for (const Partition& partition : pending) {
    if (partition.members.size() > files_.MaxOpen()) return SettlePending();
  }
  // The partitions settled last here go to the helper, up to half of the members.
  std::size_t members = 0;
  for (const Partition& partition : pending) members += partition.members.size();
  std::size_t given = 0;
  std::size_t handed = 0;
  while (handed + 1 < pending.size() && 2 * (given + pending[handed].members.size()) <= members)
    given += pending[handed++].members.size();
  if (handed == 0) return SettlePending();

  // The helper's members are numbered anew: each stands for one of ours, closed here.
  std::vector<Partition> partitions = partitions_.TakeFirst(handed);
  std::vector<std::uint32_t> own_index;  // per member of the helper, the member here
  std::vector<std::uint32_t> records;    // per member of the helper, its first record
  own_index.reserve(given);
  records.reserve(given);
  HoldPacer pacer([this] { files_.WaitIfHeld(); });
  for (Partition& partition : partitions) {
    for (std::uint32_t& index : partition.members) {
      pacer.Step();
      Member& member = files_[index];
      files_.Close(member);  // the helper opens it again if it needs to
      records.push_back(member.record);
      own_index.push_back(index);
      index = static_cast<std::uint32_t>(own_index.size() - 1);
    }
  }

  Settled theirs;
  ContentSplitter& helper = Helper();
  helper_busy_ = true;
  RunWithHelper(
      [&] {
        theirs =
            helper.SettleFor(name_of, verdicts, records, std::move(partitions), files_.MaxOpen());
      },
      [&] { SettlePending(); });
  helper_busy_ = false;

  const int first_class = partitions_.AddClasses(theirs.class_count);
  for (std::size_t at = 0; at < own_index.size(); ++at) {
    Member& member = files_[own_index[at]];
    if (theirs.classes[at] != ContentVerdict::kMatchesNothing)
      member.content_class = first_class + theirs.classes[at];
    member.why = theirs.why[at];
  }
}

void ContentSplitter::SortWithHelper(Partition& partition) {
  // The helper reaches the members through files of its own, numbered as their positions.
  TurnTree& tree = sorter_.Start(partition);
  const std::vector<std::uint32_t> records = sorter_.Records();
  std::vector<PassedOver> why;
  std::vector<PassedOver> own_why(records.size(), PassedOver::kNone);
  ContentSplitter& helper = Helper();
  RunWithHelper(
      [&] { why = helper.TakeTurnsFor(*name_of_, *verdicts_, records, tree, files_.MaxOpen()); },
      [&] {
        try {
          sorter_.TakeTurns(tree, records, own_why);
        } catch (...) {
          tree.StopTurns();  // the helper stops after the turn it takes
          throw;
        }
      });
  sorter_.NoteWhy(own_why, why);
  sorter_.MakeClasses();
}

bool ContentSplitter::HelperWanted() const {
  return limits_.threads != 1 && std::thread::hardware_concurrency() > 1;
}

ContentSplitter& ContentSplitter::Helper() {
  if (!helper_) {
    // The helper's blocks come on top of this splitter's: half the memory is enough to share.
    ComparisonLimits halves = limits_;
    halves.lockstep_budget = std::max<std::size_t>(1, limits_.lockstep_budget / 2);
    halves.narrowing_budget = std::max<std::size_t>(1, limits_.narrowing_budget / 2);
    helper_ = std::make_unique<ContentSplitter>(quiet_host_, helper_stats_, halves, held_);
    helper_->is_helper_ = true;
  }
  return *helper_;
}

void ContentSplitter::RunWithHelper(const std::function<void()>& helper_work,
                                    const std::function<void()>& own_work) {
  std::packaged_task<void()> task([&helper_work] {
    klonyx::GiveWayToTheWindow();
    helper_work();
  });
  Helper().files_.SetFetchAhead(files_.FetchAhead());  // the helper opens files as this one does
  std::future<void> done = task.get_future();
  std::thread helper_thread(std::move(task));
  try {
    own_work();
  } catch (...) {
    helper_thread.join();
    throw;
  }
  // Events run here while the helper finishes.
  while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    files_.WaitIfHeld();
  helper_thread.join();
  stats_.bytes_read += std::exchange(helper_stats_.bytes_read, 0);
  stats_.files_opened += std::exchange(helper_stats_.files_opened, 0);
  done.get();  // rethrows what the helper failed with
}

}  // namespace klonyx
