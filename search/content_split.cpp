// SPDX-License-Identifier: MIT
#include "content_split.h"

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <span>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/threads.h"

namespace klonyx {

namespace {

// Up to this many readings are grouped by comparing each with the groups found so far.
constexpr std::size_t kDirectGrouping = 16;

// Descriptors left to the rest of the program when the process's limit bounds the files held.
constexpr std::size_t kSpareDescriptors = 64;

std::uint64_t LowBits(std::uint64_t value, unsigned bits) {
  return bits >= 64 ? value : value & ((std::uint64_t{1} << bits) - 1);
}

// Where the probe for an inode starts in a table of mask + 1 slots: inode numbers often run in
// sequence, so their bits are mixed first.
std::size_t FirstSlot(ino_t inode, std::size_t mask) {
  std::uint64_t mixed = static_cast<std::uint64_t>(inode) * 0x9E3779B97F4A7C15ull;
  mixed ^= mixed >> 29;
  return static_cast<std::size_t>(mixed) & mask;
}

}  // namespace

void ContentSplitter::HashStateFree::operator()(XXH3_state_s* state) const {
  XXH3_freeState(state);
}

ContentSplitter::ContentSplitter(SearchHost& host, SearchStats& stats,
                                 const ComparisonLimits& limits, HeldFiles* held)
    : host_(host),
      stats_(stats),
      held_(held),
      limits_(limits),
      max_open_(std::max<std::size_t>(1, std::min(limits.max_open_files, OpenFilesAllowed()))),
      hash_state_(XXH3_createState()) {
  if (!hash_state_) throw std::bad_alloc();
}

ContentSplitter::~ContentSplitter() {
  CloseAll();
}

void ContentSplitter::CloseAll() {
  for (Member& member : members_) Close(member);
}

std::size_t ContentSplitter::OpenFilesAllowed() {
  const std::size_t limit = klonyx::OpenFileLimit();
  return limit - std::min(limit / 2, kSpareDescriptors);
}

void ContentSplitter::Split(std::size_t count, const NameOf& name_of, std::uint64_t scan_size,
                            std::vector<ContentVerdict>& verdicts) {
  const Bucket bucket{name_of, scan_size};
  StartBucket();
  verdicts.assign(count, ContentVerdict{});
  verdicts_ = &verdicts;

  std::vector<std::int32_t> member_of(count, -1);
  const std::size_t first_chunk = FirstChunk(count, scan_size);
  if (count > max_open_) {
    // Read in turns, members come one by one: room for all of them at once spares a large bucket
    // the copies, and the moments of holding two copies, of growing step by step.
    members_.reserve(count);
  }
  if (count <= max_open_) {
    OpenToHold(bucket, verdicts, member_of);
  } else if (first_chunk > scan_size) {
    ReadWholeInTurns(bucket, first_chunk, verdicts, member_of);
  } else {
    HashHeadsInTurns(bucket, verdicts, member_of);
  }
  // Read in turns, the bucket is large: its partitions are settled on two threads where there are.
  if (count > max_open_ && HelperWanted()) {
    SettleWithHelper(bucket);
  } else {
    SettlePending(bucket);
  }

  CloseAll();
  for (std::size_t path = 0; path < count; ++path) {
    if (member_of[path] >= 0)
      verdicts[path].content_class = members_[member_of[path]].content_class;
  }
  if (count > max_open_) ReleaseLargeBucket();
}

void ContentSplitter::ReleaseLargeBucket() {
  members_ = std::vector<Member>();
  pending_ = std::vector<Partition>();
  if (helper_) helper_->ReleaseLargeBucket();
}

void ContentSplitter::SettlePending(const Bucket& bucket) {
  while (!pending_.empty()) SettleNext(bucket);
}

void ContentSplitter::SettleNext(const Bucket& bucket) {
  Partition partition = std::move(pending_.back());
  pending_.pop_back();
  if (partition.members.size() <= 1) {
    Finish(partition.members);
  } else if (partition.members.size() <= max_open_) {
    ReadInLockstep(bucket, partition);
  } else if (partition.hashed == Hashed::kAll) {
    CompareInTurns(bucket, partition);
  } else {
    HashInTurns(bucket, partition);
  }
}

bool ContentSplitter::HelperWanted() const {
  return limits_.threads != 1 && std::thread::hardware_concurrency() > 1;
}

void ContentSplitter::RunWithHelper(const std::function<void()>& helper_work,
                                    const std::function<void()>& own_work) {
  if (!helper_) {
    // The helper's blocks come on top of this splitter's: half the memory is enough to share.
    ComparisonLimits halves = limits_;
    halves.lockstep_budget = std::max<std::size_t>(1, limits_.lockstep_budget / 2);
    halves.narrowing_budget = std::max<std::size_t>(1, limits_.narrowing_budget / 2);
    helper_ = std::make_unique<ContentSplitter>(quiet_host_, helper_stats_, halves, held_);
  }
  // Each may hold as many files open as this one: running out of descriptors costs no match, and
  // a narrower cap would read partitions in turns that fit in lockstep.
  helper_->max_open_ = max_open_;
  std::packaged_task<void()> task([&helper_work] {
    klonyx::GiveWayToTheWindow();
    helper_work();
  });
  std::future<void> done = task.get_future();
  std::thread helper_thread(std::move(task));
  try {
    own_work();
  } catch (...) {
    helper_thread.join();
    throw;
  }
  // Events run here while the helper finishes.
  while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) Breathe();
  helper_thread.join();
  stats_.bytes_read += std::exchange(helper_stats_.bytes_read, 0);
  stats_.files_opened += std::exchange(helper_stats_.files_opened, 0);
  done.get();  // rethrows what the helper failed with
}

void ContentSplitter::SettleWithHelper(const Bucket& bucket) {
  // Nothing to share until the bucket has fallen into partitions.
  while (pending_.size() == 1) SettleNext(bucket);
  // The partitions settled last here go to the helper, up to half of the members.
  std::size_t members = 0;
  for (const Partition& partition : pending_) members += partition.members.size();
  std::size_t given = 0;
  std::size_t handed = 0;
  while (handed + 1 < pending_.size() && 2 * (given + pending_[handed].members.size()) <= members)
    given += pending_[handed++].members.size();
  if (handed == 0) return SettlePending(bucket);

  // The helper's members are made here, before its thread starts: each stands for one of ours.
  helper_->StartBucket();
  helper_->verdicts_ = verdicts_;
  helper_->members_.reserve(given);
  std::vector<std::uint32_t> own_index;  // per member of the helper, the member here
  own_index.reserve(given);
  std::vector<Partition> partitions(std::make_move_iterator(pending_.begin()),
                                    std::make_move_iterator(pending_.begin() + handed));
  pending_.erase(pending_.begin(), pending_.begin() + handed);
  for (Partition& partition : partitions) {
    for (std::uint32_t& index : partition.members) {
      if (own_index.size() % 1024 == 1023) Breathe();
      Member& member = members_[index];
      Close(member);  // the helper opens it again if it needs to
      helper_->members_.emplace_back().path = member.path;
      own_index.push_back(index);
      index = static_cast<std::uint32_t>(own_index.size() - 1);
    }
  }

  RunWithHelper([&] { helper_->SettleHandedOver(bucket, std::move(partitions)); },
                [&] { SettlePending(bucket); });

  for (std::size_t at = 0; at < own_index.size(); ++at) {
    const int content_class = helper_->members_[at].content_class;
    if (content_class != ContentVerdict::kMatchesNothing)
      members_[own_index[at]].content_class = next_class_ + content_class;
  }
  next_class_ += helper_->ClassCount();
}

void ContentSplitter::SettleHandedOver(const Bucket& bucket, std::vector<Partition> partitions) {
  pending_ = std::move(partitions);
  SettlePending(bucket);
  CloseAll();
}

klonyx::UniqueFd ContentSplitter::Open(const Bucket& bucket, std::size_t path, struct stat& info) {
  int error = 0;
  klonyx::UniqueFd file;
  if (!TakeOpenedAhead(bucket, path, file, info, error)) {
    const klonyx::EntryName name = bucket.name_of(path);
    file = klonyx::OpenRegularForReading(name.folder, name.name, info, error);
  }
  out_of_files_ = !file.valid() && (error == EMFILE || error == ENFILE);
  if (file.valid()) ++stats_.files_opened;
  Breathe();
  return file;
}

bool ContentSplitter::TakeOpenedAhead(const Bucket& bucket, std::size_t path,
                                      klonyx::UniqueFd& file, struct stat& info, int& error) {
  constexpr int kTaken = -1;  // no open fails with it
  if (path >= ahead_until_) return false;
  if (path < ahead_from_ || path - ahead_from_ >= opened_ahead_.size()) {
    std::vector<klonyx::EntryName> names;
    for (std::size_t next = path;
         next < ahead_until_ && names.size() < klonyx::BatchedOpener::kMaxBatch; ++next) {
      names.push_back(bucket.name_of(next));
    }
    if (!opener_.Open(names, opened_ahead_)) {
      ahead_until_ = 0;  // the rest of this pass opens each file on its own
      return false;
    }
    ahead_from_ = path;
  }
  klonyx::BatchedOpener::Opened& opened = opened_ahead_[path - ahead_from_];
  if (opened.error == kTaken) return false;
  file = std::move(opened.file);
  info = opened.info;
  error = opened.error;
  opened.error = kTaken;
  return true;
}

void ContentSplitter::HoldFewerFiles(std::span<const std::uint32_t> members) {
  std::size_t held = 0;
  for (const std::uint32_t index : members) {
    if (members_[index].fd.valid()) ++held;
    Close(members_[index]);
  }
  max_open_ = std::max<std::size_t>(1, std::min(max_open_, held) / 2);
}

std::int32_t ContentSplitter::MemberFor(const klonyx::FileIdentity& identity,
                                        const InodeIndex& by_inode) const {
  if (by_inode.slots.empty()) return -1;
  const std::size_t mask = by_inode.slots.size() - 1;
  for (std::size_t at = FirstSlot(identity.inode, mask); by_inode.slots[at] != 0;
       at = (at + 1) & mask) {
    const std::uint32_t index = by_inode.slots[at] - 1;
    if (IdentityOf(members_[index]).SameFile(identity)) return static_cast<std::int32_t>(index);
  }
  return -1;
}

void ContentSplitter::IndexMember(std::uint32_t index, InodeIndex& by_inode) const {
  const auto place = [this](std::vector<std::uint32_t>& slots, std::uint32_t entry) {
    const std::size_t mask = slots.size() - 1;
    std::size_t at = FirstSlot(IdentityOf(members_[entry - 1]).inode, mask);
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = entry;
  };
  if (2 * (by_inode.count + 1) > by_inode.slots.size()) {
    std::vector<std::uint32_t> grown(std::max<std::size_t>(16, 2 * by_inode.slots.size()));
    for (const std::uint32_t entry : by_inode.slots) {
      if (entry != 0) place(grown, entry);
    }
    by_inode.slots = std::move(grown);
  }
  place(by_inode.slots, index + 1);
  ++by_inode.count;
}

std::int32_t ContentSplitter::OpenMember(const Bucket& bucket, std::uint32_t path,
                                         std::vector<ContentVerdict>& verdicts,
                                         std::vector<std::int32_t>& member_of,
                                         InodeIndex& by_inode) {
  struct stat info {};
  klonyx::UniqueFd file = Open(bucket, path, info);
  if (!file.valid()) return -1;
  verdicts[path].identity = klonyx::FileIdentity::Of(info);
  verdicts[path].identity.on_view = views_.OnView(info.st_dev, file.get());
  // A further name of a file met before shares its verdict; it is not read again.
  if (const std::int32_t known = MemberFor(verdicts[path].identity, by_inode); known >= 0) {
    member_of[path] = known;
    return -1;
  }
  const auto index = static_cast<std::uint32_t>(members_.size());
  member_of[path] = static_cast<std::int32_t>(index);
  Member& member = members_.emplace_back();
  member.path = path;
  member.fd = std::move(file);
  IndexMember(index, by_inode);
  return static_cast<std::int32_t>(index);
}

void ContentSplitter::OpenToHold(const Bucket& bucket, std::vector<ContentVerdict>& verdicts,
                                 std::vector<std::int32_t>& member_of) {
  bool hold_open = true;
  std::vector<std::uint32_t> held;
  InodeIndex by_inode;
  const OpeningAhead opening_ahead(*this, verdicts.size());
  for (std::uint32_t path = 0; path < verdicts.size(); ++path) {
    std::int32_t index = OpenMember(bucket, path, verdicts, member_of, by_inode);
    if (index < 0 && out_of_files_ && hold_open) {
      // The process may hold fewer files than hoped: let go of this bucket's and read it in turns.
      HoldFewerFiles(held);
      hold_open = false;
      index = OpenMember(bucket, path, verdicts, member_of, by_inode);
    }
    if (index < 0) continue;
    // Locked only once it shares a partition after its first block: a file that differs from all
    // the others at once matches nothing whether or not someone else holds it.
    if (!hold_open) Close(members_[static_cast<std::size_t>(index)]);
    held.push_back(static_cast<std::uint32_t>(index));
  }
  // Files of different sizes as opened cannot be equal: each size is a partition of its own.
  std::stable_sort(held.begin(), held.end(), [this](std::uint32_t a, std::uint32_t b) {
    return IdentityOf(members_[a]).size < IdentityOf(members_[b]).size;
  });
  for (std::size_t start = 0; start < held.size();) {
    const off_t size = IdentityOf(members_[held[start]]).size;
    std::size_t end = start + 1;
    while (end < held.size() && IdentityOf(members_[held[end]]).size == size) ++end;
    Partition partition;
    partition.members.assign(held.begin() + static_cast<std::ptrdiff_t>(start),
                             held.begin() + static_cast<std::ptrdiff_t>(end));
    partition.size = static_cast<std::uint64_t>(size);
    pending_.push_back(std::move(partition));
    start = end;
  }
}

void ContentSplitter::ReadEachInTurn(const Bucket& bucket, std::vector<ContentVerdict>& verdicts,
                                     std::vector<std::int32_t>& member_of,
                                     const std::function<void(Member&, std::uint32_t)>& read,
                                     std::size_t from, std::size_t to) {
  InodeIndex by_inode;
  const OpeningAhead opening_ahead(*this, std::min(to, verdicts.size()));
  for (auto path = static_cast<std::uint32_t>(from); path < std::min(to, verdicts.size()); ++path) {
    const std::int32_t index = OpenMember(bucket, path, verdicts, member_of, by_inode);
    if (index < 0) continue;
    Member& member = members_[static_cast<std::size_t>(index)];
    read(member, static_cast<std::uint32_t>(index));
    Close(member);
  }
}

void ContentSplitter::ReadWholeInTurns(const Bucket& bucket, std::size_t chunk,
                                       std::vector<ContentVerdict>& verdicts,
                                       std::vector<std::int32_t>& member_of) {
  char* buffer = blocks_.Get(verdicts.size() * chunk);
  readings_.clear();
  ReadEachInTurn(bucket, verdicts, member_of, [&](Member& member, std::uint32_t index) {
    char* slot = buffer + readings_.size() * chunk;
    const long got =
        Read(member.fd.get(), slot, chunk, 0, static_cast<std::uint64_t>(IdentityOf(member).size));
    // A file read to its end is not opened again, whatever it turns out equal to: it must be
    // free of other holders and unchanged now. Any other is checked when it is opened again.
    const bool whole = got >= 0 && static_cast<std::size_t>(got) < chunk;
    if (got >= 0 && (!whole || (Lock(member) && StillAsOpened(member)))) {
      readings_.push_back(Reading{index, slot, got});
    }
  });
  Step step;
  step.length = chunk;
  step.next.offset = chunk;
  step.ends_when_short = true;
  SplitReadings(step);
}

void ContentSplitter::HashHeadsInTurns(const Bucket& bucket, std::vector<ContentVerdict>& verdicts,
                                       std::vector<std::int32_t>& member_of) {
  // One head for each member at most: room for all at once, filled in place by both threads.
  std::vector<HashedMember> hashed(verdicts.size());
  if (!HelperWanted()) {
    hashed.resize(HashHeads(bucket, verdicts, member_of, 0, verdicts.size(), hashed));
    return SplitByHash(hashed, Partition{}, Of::kHeads);
  }
  // The helper hashes the second half of the records while this splitter hashes the first. No
  // file is locked meanwhile, so a file under names in both halves is read by both, as two
  // members; it becomes one again here.
  const std::size_t half = verdicts.size() / 2;
  const std::span<HashedMember> own(hashed.data(), half);
  const std::span<HashedMember> helpers(hashed.data() + half, verdicts.size() - half);
  std::size_t own_count = 0;
  std::size_t helper_count = 0;
  RunWithHelper(
      [&] {
        helper_->StartBucket();
        helper_->verdicts_ = verdicts_;
        helper_->members_.reserve(verdicts.size() - half);
        helper_count =
            helper_->HashHeads(bucket, verdicts, member_of, half, verdicts.size(), helpers);
      },
      [&] { own_count = HashHeads(bucket, verdicts, member_of, 0, half, own); });

  InodeIndex by_inode;
  for (std::uint32_t index = 0; index < members_.size(); ++index) IndexMember(index, by_inode);
  std::vector<std::int32_t> own_index(helper_->members_.size());
  std::vector<bool> met_before(helper_->members_.size());
  for (std::size_t at = 0; at < helper_->members_.size(); ++at) {
    if (at % 1024 == 1023) Breathe();
    Member& member = helper_->members_[at];
    own_index[at] = MemberFor(IdentityOf(member), by_inode);
    met_before[at] = own_index[at] >= 0;
    if (met_before[at]) continue;  // it stands for itself in the first half, hashed there
    own_index[at] = static_cast<std::int32_t>(members_.size());
    members_.push_back(std::move(member));
  }
  helper_->members_ = std::vector<Member>();
  for (std::size_t path = half; path < member_of.size(); ++path) {
    if (member_of[path] >= 0)
      member_of[path] = own_index[static_cast<std::size_t>(member_of[path])];
  }
  // The helper's heads move down to follow this splitter's; none moves up.
  std::size_t kept = own_count;
  for (const HashedMember& head : helpers.first(helper_count)) {
    if (met_before[head.member]) continue;
    hashed[kept] = head;
    hashed[kept++].member = static_cast<std::uint32_t>(own_index[head.member]);
  }
  hashed.resize(kept);
  SplitByHash(hashed, Partition{}, Of::kHeads);
}

std::size_t ContentSplitter::HashHeads(const Bucket& bucket, std::vector<ContentVerdict>& verdicts,
                                       std::vector<std::int32_t>& member_of, std::size_t from,
                                       std::size_t to, std::span<HashedMember> hashed) {
  std::size_t count = 0;
  const auto read_head = [&](Member& member, std::uint32_t index) {
    const auto size = static_cast<std::uint64_t>(IdentityOf(member).size);
    const std::size_t first = HeadLength(size);
    HashedMember head{size, {}, index};
    XXH3_128bits_reset(hash_state_.get());
    if (!HashMore(member.fd.get(), 0, first, size, head.hash.length)) return;
    // The last block is hashed with the head while the file is open: an open costs more than a
    // read.
    const std::uint64_t last_start = LastBlockWithHead(size);
    if (head.hash.length == first && last_start != 0 &&
        !HashMore(member.fd.get(), last_start, size + 1, size, head.hash.length))
      return;
    TakeDigest(head.hash);
    hashed[count++] = head;
  };
  ReadEachInTurn(bucket, verdicts, member_of, read_head, from, to);
  return count;
}

std::size_t ContentSplitter::HeadLength(std::uint64_t size) const {
  return FitToSize(
      size < limits_.whole_file ? static_cast<std::size_t>(size + 1) : limits_.first_block, 0,
      size);
}

std::uint64_t ContentSplitter::LastBlockWithHead(std::uint64_t size) const {
  const std::uint64_t first = HeadLength(size);
  const std::uint64_t last_start =
      LastBlockStart(Partition{{}, first, kOpenEnd, size}, limits_.last_block);
  return last_start > first ? last_start : 0;
}

void ContentSplitter::StartBucket() {
  CloseAll();  // a split that failed may have left files open
  members_.clear();
  pending_.clear();
  next_class_ = 0;
}

bool ContentSplitter::StillAsOpened(const Member& member) const {
  klonyx::FileIdentity now;
  return klonyx::StatOpen(member.fd.get(), now) && IdentityOf(member).Unchanged(now);
}

std::size_t ContentSplitter::LargestBlock(std::size_t files) const {
  return std::max<std::size_t>(
      1, std::min(limits_.block_size, limits_.lockstep_budget / std::max<std::size_t>(1, files)));
}

std::size_t ContentSplitter::LockstepBlock(std::size_t files, std::uint64_t offset,
                                           std::uint64_t size) const {
  const std::size_t largest = LargestBlock(files);
  const std::size_t grown = static_cast<std::size_t>(std::min<std::uint64_t>(offset, largest));
  // A small file is read whole with its first block: one read instead of two or three.
  const std::uint64_t first =
      offset == 0 && size < limits_.whole_file ? size + 1 : limits_.first_block;
  return FitToSize(std::max<std::size_t>(grown, std::min<std::uint64_t>(first, largest)), offset,
                   size);
}

std::size_t ContentSplitter::FirstChunk(std::size_t files, std::uint64_t scan_size) const {
  // Small chunks for a large bucket keep the memory held bounded.
  const std::size_t largest =
      std::clamp(limits_.narrowing_budget / files, limits_.min_narrowing_chunk,
                 std::max(limits_.block_size, limits_.min_narrowing_chunk));
  const std::uint64_t first = scan_size < limits_.whole_file ? scan_size + 1 : limits_.first_block;
  return FitToSize(static_cast<std::size_t>(std::min<std::uint64_t>(first, largest)), 0, scan_size);
}

std::size_t ContentSplitter::FitToSize(std::size_t block, std::uint64_t offset,
                                       std::uint64_t size) {
  // One byte past the size lets a file of that size end within the block. Past that size, a file
  // that has grown since is read on in full blocks.
  if (offset > size) return std::max<std::size_t>(1, block);
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(size - offset + 1, 1, std::max<std::size_t>(1, block)));
}

std::uint64_t ContentSplitter::LastBlockStart(const Partition& partition,
                                              std::size_t last_block) const {
  if (last_block == 0 || partition.end != kOpenEnd ||
      partition.size <= partition.offset + last_block)
    return partition.offset;
  return partition.size - last_block;
}

bool ContentSplitter::Lock(Member& member) {
  if (member.locked) return true;
  if (held_ == nullptr) {
    member.locked = klonyx::HoldExclusively(member.fd.get());
    return member.locked;
  }
  const HeldFiles::Outcome outcome = held_->Hold(member.fd.get(), IdentityOf(member).Key());
  member.noted = outcome == HeldFiles::Outcome::kHeld;
  member.locked = outcome != HeldFiles::Outcome::kHeldByOthers;
  return member.locked;
}

void ContentSplitter::Close(Member& member) {
  if (member.noted) {
    held_->Release(member.fd, IdentityOf(member).Key());
  } else {
    member.fd.reset();
  }
  member.locked = false;
  member.noted = false;
}

char* ContentSplitter::Scratch::Get(std::size_t size) {
  if (size > size_) {
    data_.reset();  // the old block goes first: never both at once
    size_ = 0;      // nor a size for a block that is gone, should the new one fail
    data_ = std::make_unique_for_overwrite<char[]>(size);
    size_ = size;
  }
  return data_.get();
}

bool ContentSplitter::Reopen(const Bucket& bucket, Member& member, bool lock) {
  struct stat info {};
  klonyx::UniqueFd file = Open(bucket, member.path, info);
  if (!file.valid()) return false;
  // Another file under the name now, or this one changed: what was read says nothing about it.
  if (!IdentityOf(member).Unchanged(klonyx::FileIdentity::Of(info))) return false;
  member.fd = std::move(file);
  if (lock && !Lock(member)) {
    Close(member);
    return false;
  }
  return true;
}

long ContentSplitter::Read(int fd, char* buffer, std::size_t size, std::uint64_t offset,
                           std::uint64_t known_size) {
  const long got = klonyx::ReadAt(fd, buffer, size, offset, known_size);
  if (got > 0) stats_.bytes_read += static_cast<std::uint64_t>(got);
  Breathe();
  return got;
}

ContentSplitter::Step ContentSplitter::NextStep(const Partition& partition) const {
  const std::size_t files = partition.members.size();
  Step step;
  step.next.offset = partition.offset;
  step.next.end = partition.end;
  step.next.size = partition.size;
  const std::size_t block = LockstepBlock(files, partition.offset, partition.size);
  // After the first block, the last one: files that differ late often do so near their end.
  const std::uint64_t last_start =
      LastBlockStart(partition, std::min(limits_.last_block, LargestBlock(files)));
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

void ContentSplitter::ReadInLockstep(const Bucket& bucket, Partition& partition) {
  const Step step = NextStep(partition);
  char* buffer = blocks_.Get(partition.members.size() * step.length);
  reads_.clear();
  read_members_.clear();
  for (const std::uint32_t index : partition.members) {
    Member& member = members_[index];
    if (!member.fd.valid() && !Reopen(bucket, member, true)) {
      if (!out_of_files_) continue;
      // Fewer files may be held than this partition has: it is read again, in smaller turns.
      HoldFewerFiles(partition.members);
      pending_.push_back(std::move(partition));
      return;
    }
    char* slot = buffer + reads_.size() * step.length;
    reads_.push_back({member.fd.get(), slot, step.length, step.from,
                      static_cast<std::uint64_t>(IdentityOf(member).size)});
    read_members_.push_back(index);
  }
  // The members' blocks are read together: in batches where the system takes them so.
  opener_.ReadAll(reads_, [this] { Breathe(); });
  readings_.clear();
  for (std::size_t at = 0; at < reads_.size(); ++at) {
    const klonyx::BatchedOpener::Read& read = reads_[at];
    if (read.got < 0) {
      Close(members_[read_members_[at]]);
      continue;
    }
    stats_.bytes_read += static_cast<std::uint64_t>(read.got);
    readings_.push_back(Reading{read_members_[at], read.buffer, read.got});
  }
  SplitReadings(step);
}

bool ContentSplitter::HashRange(int fd, std::uint64_t from, std::uint64_t to,
                                std::uint64_t known_size, RangeHash& hash) {
  XXH3_128bits_reset(hash_state_.get());
  hash.length = 0;
  if (!HashMore(fd, from, to, known_size, hash.length)) return false;
  TakeDigest(hash);
  return true;
}

bool ContentSplitter::HashMore(int fd, std::uint64_t from, std::uint64_t to,
                               std::uint64_t known_size, std::uint64_t& length) {
  const std::size_t block = std::max<std::size_t>(1, limits_.block_size);
  to = std::max(to, from);  // a file that has grown past its size as opened is read no further
  char* buffer =
      hash_block_.Get(static_cast<std::size_t>(std::clamp<std::uint64_t>(to - from, 1, block)));
  for (std::uint64_t at = from; at < to;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block, to - at));
    const long got = Read(fd, buffer, want, at, known_size);
    if (got < 0) return false;
    XXH3_128bits_update(hash_state_.get(), buffer, static_cast<std::size_t>(got));
    length += static_cast<std::uint64_t>(got);
    at += static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) < want) break;
  }
  return true;
}

void ContentSplitter::TakeDigest(RangeHash& hash) const {
  const XXH128_hash_t digest = XXH3_128bits_digest(hash_state_.get());
  const unsigned bits = std::min(limits_.hash_bits, 128u);
  hash.low = LowBits(digest.low64, bits);
  hash.high = bits > 64 ? LowBits(digest.high64, bits - 64) : 0;
}

void ContentSplitter::SplitByHash(std::vector<HashedMember>& hashed, const Partition& like, Of of) {
  std::sort(hashed.begin(), hashed.end(), [](const HashedMember& a, const HashedMember& b) {
    return std::tuple_cat(a.Key(), std::tie(a.member)) <
           std::tuple_cat(b.Key(), std::tie(b.member));
  });
  std::size_t runs = 0;
  for (std::size_t start = 0; start < hashed.size();) {
    if (++runs % 1024 == 0) Breathe();
    std::size_t end = start + 1;
    while (end < hashed.size() && hashed[end].Key() == hashed[start].Key()) ++end;
    Partition same{{}, like.offset, like.end, hashed[start].size, like.hashed};
    // Equal heads are equal in length too: hashed past their head, their last blocks agree.
    if (of == Of::kHeads && hashed[start].hash.length > HeadLength(same.size))
      same.hashed = Hashed::kLastBlock;
    for (std::size_t at = start; at < end; ++at) same.members.push_back(hashed[at].member);
    // A file alone with its hash differs from every other.
    if (same.members.size() == 1) {
      Finish(same.members);
    } else {
      pending_.push_back(std::move(same));
    }
    start = end;
  }
}

void ContentSplitter::HashInTurns(const Bucket& bucket, Partition& partition) {
  // What this turn hashes: the last block first, unless the rest is no larger; then what lies
  // between the partition's offset and the bytes already known to agree.
  const std::uint64_t last_start = LastBlockStart(partition, limits_.last_block);
  const std::uint64_t rest_end = partition.end != kOpenEnd ? partition.end : partition.size + 1;
  std::uint64_t from = partition.offset;
  std::uint64_t to = partition.hashed == Hashed::kLastBlock ? last_start : rest_end;
  Hashed hashed = Hashed::kAll;
  if (partition.hashed == Hashed::kNothing && last_start > partition.offset) {
    from = last_start;
    to = partition.size + 1;
    hashed = Hashed::kLastBlock;
  }

  std::vector<HashedMember> keyed;
  keyed.reserve(partition.members.size());
  std::size_t seen = 0;
  for (const std::uint32_t index : partition.members) {
    if (++seen % 1024 == 0) Breathe();
    Member& member = members_[index];
    HashedMember key{partition.size, {}, index};
    // Not locked yet: whether someone else holds it matters only to the byte comparison.
    if (!member.fd.valid() && !Reopen(bucket, member, false)) continue;
    const bool read = HashRange(member.fd.get(), from, to, partition.size, key.hash);
    Close(member);
    if (read) keyed.push_back(key);
  }
  SplitByHash(keyed, Partition{{}, partition.offset, partition.end, partition.size, hashed});
}

void ContentSplitter::CompareInTurns(const Bucket& bucket, Partition& partition) {
  // Every file is compared with the first one, held open throughout, a batch at a time: what
  // they are compared with is one file as it was read.
  const std::uint32_t first_index = partition.members.front();
  Member& first = members_[first_index];
  const std::span<const std::uint32_t> others(partition.members.data() + 1,
                                              partition.members.size() - 1);
  auto without_first = [&] {
    Close(first);
    Continue(std::vector<std::uint32_t>(others.begin(), others.end()), partition, Hashed::kAll);
  };
  if (!first.fd.valid() && !Reopen(bucket, first, true)) return without_first();
  if (!Lock(first)) return without_first();

  std::vector<std::uint32_t> equal{first_index};
  std::vector<std::uint32_t> differ;
  std::vector<std::uint32_t> batch;
  std::size_t at = 0;
  while (at < others.size()) {
    const std::size_t room = std::max<std::size_t>(1, max_open_ - 1);
    batch.clear();
    while (at < others.size() && batch.size() < room) {
      Member& member = members_[others[at]];
      if (Reopen(bucket, member, true)) {
        batch.push_back(others[at++]);
      } else if (out_of_files_ && !batch.empty()) {
        // The process holds fewer files than hoped: compare what is open, then smaller batches.
        max_open_ = std::max<std::size_t>(1, std::min(max_open_, batch.size() + 1) / 2);
        break;
      } else {
        ++at;  // gone, changed, held by someone else, or not one more file may be open
      }
    }
    if (batch.empty()) continue;
    if (!CompareWithFirst(first, batch, partition, equal, differ)) return without_first();
  }
  if (!StillAsOpened(first)) return without_first();
  Close(first);
  Finish(equal);
  Continue(std::move(differ), partition, Hashed::kAll);
}

bool ContentSplitter::CompareWithFirst(Member& first, std::span<const std::uint32_t> batch,
                                       const Partition& partition,
                                       std::vector<std::uint32_t>& equal,
                                       std::vector<std::uint32_t>& differ) {
  std::vector<std::uint32_t> alive(batch.begin(), batch.end());
  std::uint64_t offset = partition.offset;
  bool read_first = true;
  for (;;) {
    // Two blocks are held at once: the first file's and one other's.
    std::size_t length = LockstepBlock(2, offset, partition.size);
    if (partition.end != kOpenEnd)
      length = static_cast<std::size_t>(std::min<std::uint64_t>(length, partition.end - offset));
    char* buffer = blocks_.Get(2 * length);
    const long got = Read(first.fd.get(), buffer, length, offset,
                          static_cast<std::uint64_t>(IdentityOf(first).size));
    if (got < 0) {
      read_first = false;
      break;
    }
    std::size_t kept = 0;
    for (const std::uint32_t index : alive) {
      Member& member = members_[index];
      const long read = Read(member.fd.get(), buffer + length, length, offset,
                             static_cast<std::uint64_t>(IdentityOf(member).size));
      if (read < 0) {
        Close(member);  // it matches nothing
      } else if (read != got ||
                 std::memcmp(buffer, buffer + length, static_cast<std::size_t>(got)) != 0) {
        Close(member);
        differ.push_back(index);
      } else {
        alive[kept++] = index;
      }
    }
    alive.resize(kept);
    offset += length;
    const bool ended = partition.end != kOpenEnd ? offset >= partition.end
                                                 : static_cast<std::size_t>(got) < length;
    if (alive.empty() || ended) break;
  }
  for (const std::uint32_t index : alive) {
    Member& member = members_[index];
    if (read_first && StillAsOpened(member)) equal.push_back(index);
    Close(member);
  }
  return read_first;
}

void ContentSplitter::Continue(std::vector<std::uint32_t> members, const Partition& partition,
                               Hashed hashed) {
  if (members.size() <= 1) {
    Finish(members);
    return;
  }
  pending_.push_back(
      Partition{std::move(members), partition.offset, partition.end, partition.size, hashed});
}

void ContentSplitter::SplitReadings(const Step& step) {
  GroupEqualReadings();
  std::size_t start = 0;
  for (const std::size_t end : group_ends_) {
    const std::span<const std::uint32_t> group(grouped_.data() + start, end - start);
    start = end;
    const long size = readings_[group.front()].size;
    if (group.size() == 1) {  // unique: no other file of the bucket holds this content
      const std::uint32_t member = readings_[group.front()].member;
      Finish(std::span<const std::uint32_t>(&member, 1));
      continue;
    }
    Partition next = step.next;
    next.size =
        static_cast<std::uint64_t>(IdentityOf(members_[readings_[group.front()].member]).size);
    next.members.reserve(group.size());
    for (const std::uint32_t reading : group) {
      Member& member = members_[readings_[reading].member];
      // Equal so far to another file: from now on nobody else may hold it.
      if (member.fd.valid() && !Lock(member)) {
        Close(member);
        continue;
      }
      next.members.push_back(readings_[reading].member);
    }
    // Files that ended together, or that agree on every byte, are equal to the end.
    const bool compared_all =
        step.ends_when_short ? size < static_cast<long>(step.length) : next.offset >= next.end;
    if (next.members.size() <= 1 || compared_all) {
      Finish(next.members);
    } else {
      pending_.push_back(std::move(next));
    }
  }
}

void ContentSplitter::GroupEqualReadings() {
  grouped_.clear();
  group_ends_.clear();
  if (readings_.size() <= kDirectGrouping) {
    GroupFewReadings();
  } else {
    GroupManyReadings();
  }
}

bool ContentSplitter::EqualReadings(std::uint32_t a, std::uint32_t b) const {
  const Reading& first = readings_[a];
  const Reading& second = readings_[b];
  return first.size == second.size &&
         IdentityOf(members_[first.member]).size == IdentityOf(members_[second.member]).size &&
         std::memcmp(first.data, second.data, static_cast<std::size_t>(first.size)) == 0;
}

void ContentSplitter::GroupFewReadings() {
  std::uint32_t group_of[kDirectGrouping];
  std::uint32_t first_of[kDirectGrouping];
  std::uint32_t groups = 0;
  for (std::uint32_t reading = 0; reading < readings_.size(); ++reading) {
    std::uint32_t group = 0;
    while (group < groups && !EqualReadings(first_of[group], reading)) ++group;
    if (group == groups) first_of[groups++] = reading;
    group_of[reading] = group;
  }
  for (std::uint32_t group = 0; group < groups; ++group) {
    for (std::uint32_t reading = 0; reading < readings_.size(); ++reading) {
      if (group_of[reading] == group) grouped_.push_back(reading);
    }
    group_ends_.push_back(grouped_.size());
  }
}

void ContentSplitter::GroupManyReadings() {
  // The readings of a partition mostly agree: those equal to the first are found by memcmp, which
  // stops at the first difference, and only the others are sorted by hash.
  std::vector<std::uint32_t> others;
  grouped_.push_back(0);
  for (std::uint32_t reading = 1; reading < readings_.size(); ++reading) {
    if (reading % 1024 == 1023) Breathe();  // a large partition takes a while to compare
    (EqualReadings(0, reading) ? grouped_ : others).push_back(reading);
  }
  group_ends_.push_back(grouped_.size());

  std::vector<std::tuple<long, std::uint64_t, std::uint32_t>> keyed;
  keyed.reserve(others.size());
  for (std::size_t at = 0; at < others.size(); ++at) {
    if (at % 1024 == 1023) Breathe();
    const Reading& read = readings_[others[at]];
    // Only tells equal blocks from different ones quickly; equality is settled by memcmp.
    const auto file_size = static_cast<std::uint64_t>(IdentityOf(members_[read.member]).size);
    keyed.emplace_back(
        read.size, XXH3_64bits_withSeed(read.data, static_cast<std::size_t>(read.size), file_size),
        others[at]);
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::uint32_t> run;
  std::vector<std::uint32_t> rest;
  for (std::size_t start = 0; start < keyed.size();) {
    std::size_t end = start + 1;
    while (end < keyed.size() && std::get<0>(keyed[end]) == std::get<0>(keyed[start]) &&
           std::get<1>(keyed[end]) == std::get<1>(keyed[start])) {
      ++end;
    }
    run.clear();
    for (std::size_t at = start; at < end; ++at) run.push_back(std::get<2>(keyed[at]));
    // Equal hashes almost always mean equal blocks; whatever differs from the run's first
    // reading forms the next group.
    while (!run.empty()) {
      const std::uint32_t first = run.front();
      grouped_.push_back(first);
      rest.clear();
      for (std::size_t at = 1; at < run.size(); ++at) {
        (EqualReadings(first, run[at]) ? grouped_ : rest).push_back(run[at]);
      }
      group_ends_.push_back(grouped_.size());
      run.swap(rest);
    }
    start = end;
  }
}

void ContentSplitter::Finish(std::span<const std::uint32_t> members) {
  if (members.empty()) return;
  const int content_class = next_class_++;
  for (const std::uint32_t index : members) {
    Member& member = members_[index];
    // A file that changed while it was read matches nothing, whatever its blocks looked like. (A
    // file read in turns was checked after its last read.)
    if (members.size() == 1 || !member.fd.valid() || StillAsOpened(member))
      member.content_class = content_class;
    Close(member);
  }
}

}  // namespace klonyx
