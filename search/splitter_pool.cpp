// SPDX-License-Identifier: MIT
#include "splitter_pool.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "platform/threads.h"

namespace klonyx {

namespace {

// Records split ahead of the calling thread at most, beyond the bucket it waits for: enough to
// keep the workers busy through runs of small buckets, little memory.
constexpr std::size_t kRecordsAhead = 1 << 16;

// Small buckets are taken this many at a time at most, with this many records between them.
constexpr std::size_t kJobsATurn = 32;
constexpr std::size_t kRecordsATurn = 256;

// A quarter of the descriptors the pass may hold goes to the files' folders at least.
constexpr std::size_t kFoldersShare = 4;

// Descriptors for the files' folders: what the splitters cannot use. A splitter holds a bucket's
// files at most, or, for a bucket larger than it may hold, as many again for the helper sharing it;
// while a batch is opened, a handle for each file besides. Each folder held spares its files' opens
// a walk of the whole path, so on a tree of many folders and small buckets it holds them all.
std::size_t FoldersAllowed(const ComparisonLimits& limits, std::size_t threads,
                           const SizeBuckets& buckets) {
  const std::size_t allowed = ContentSplitter::OpenFilesAllowed();
  std::size_t largest = 0;
  std::size_t jobs = 0;
  for (const std::uint32_t count : buckets.count) {
    if (count < 2) continue;
    largest = std::max<std::size_t>(largest, count);
    ++jobs;
  }
  const std::size_t splitters = std::max<std::size_t>(1, std::min(threads, jobs));
  const std::size_t each =
      2 * (std::min<std::size_t>(largest, limits.max_open_files) + BatchedOpener::kMaxBatch);
  const std::size_t need = std::min(allowed, splitters * each);
  return std::max(allowed / kFoldersShare, allowed - need);
}

// How long the calling thread waits for a split before it passes a hold point.
constexpr std::chrono::milliseconds kPatience{5};

}  // namespace

SplitterPool::SplitterPool(SearchHost& host, SearchStats& stats, const ComparisonLimits& limits,
                           std::size_t threads, const SizeBuckets& buckets,
                           const ScannedFiles& files)
    : host_(host),
      stats_(stats),
      buckets_(buckets),
      files_(files),
      folders_(files, FoldersAllowed(limits, threads, buckets)) {
  for (std::uint32_t bucket = 0; bucket < buckets.BucketCount(); ++bucket) {
    if (buckets.count[bucket] > 1) jobs_.push_back(bucket);
  }
  // The files the splitters may hold open are what the folders leave.
  const std::size_t allowed = ContentSplitter::OpenFilesAllowed() - folders_.Most();
  if (threads <= 1 || jobs_.empty()) {
    ComparisonLimits own = limits;
    own.max_open_files = std::max<std::size_t>(1, std::min(limits.max_open_files, allowed));
    here_.emplace(host, stats, own);
    return;
  }
  // A search worth threads never reads on the calling thread, even with a single bucket: a read
  // from a cold disk would hold up the window for tens of milliseconds.
  threads = std::min(threads, jobs_.size());
  // Each worker holds its share of the files and of the memory one splitter may hold.
  ComparisonLimits shared = limits;
  shared.max_open_files =
      std::max<std::size_t>(1, std::min(limits.max_open_files, allowed / threads));
  shared.lockstep_budget = std::max<std::size_t>(1, limits.lockstep_budget / threads);
  shared.narrowing_budget = std::max<std::size_t>(1, limits.narrowing_budget / threads);
  worker_stats_.resize(threads);
  // A thread that could not start ends the search: those that did are stopped first.
  workers_.Start(threads,
                 [this, shared](std::size_t worker) { Work(shared, worker_stats_[worker]); });
}

SplitterPool::~SplitterPool() {
  StopWorkers();
}

void SplitterPool::Finish() {
  StopWorkers();
  folders_.Close([this] { host_.WaitIfHeld(); });
}

void SplitterPool::StopWorkers() {
  workers_.Stop();
  for (SearchStats& stats : worker_stats_) {
    stats_.bytes_read += std::exchange(stats.bytes_read, 0);
    stats_.files_opened += std::exchange(stats.files_opened, 0);
  }
}

bool SplitterPool::MayTake() const {
  if (next_job_ == handed_back_) return true;
  // The bucket the calling thread waits for is not ahead of it, however large it is.
  const std::size_t waited_for = buckets_.count[jobs_[handed_back_]];
  return records_ahead_ - waited_for + buckets_.count[jobs_[next_job_]] <= kRecordsAhead;
}

void SplitterPool::TakeJobs(std::vector<Slot*>& taken) {
  taken.clear();
  std::size_t records = 0;
  do {
    // References to a deque's elements outlive insertions and removals at its ends. The slot is
    // made first: when memory runs out, no job is taken without one.
    Slot& slot = slots_.emplace_back();
    const std::uint32_t bucket = jobs_[next_job_++];
    records += buckets_.count[bucket];
    records_ahead_ += buckets_.count[bucket];
    slot.split.bucket = bucket;
    taken.push_back(&slot);  // room was reserved
  } while (taken.size() < kJobsATurn && next_job_ < jobs_.size() &&
           records + buckets_.count[jobs_[next_job_]] <= kRecordsATurn && MayTake());
}

void SplitterPool::Work(const ComparisonLimits& limits, SearchStats& stats) {
  klonyx::GiveWayToTheWindow();
  QuietHost quiet;
  std::unique_ptr<ContentSplitter> splitter;
  std::vector<Slot*> taken;
  for (;;) {
    std::unique_lock lock(mutex_);
    taken_back_.wait(lock, [&] { return stopping_ || next_job_ == jobs_.size() || MayTake(); });
    if (stopping_ || next_job_ == jobs_.size()) return;
    try {
      taken.reserve(kJobsATurn);
      TakeJobs(taken);
    } catch (...) {
      // Out of memory with no job in hand: the calling thread learns it when it waits for one.
      if (taken.empty()) {
        failure_ = std::current_exception();
        lock.unlock();
        split_done_.notify_all();
        return;
      }
    }
    lock.unlock();

    for (Slot* slot : taken) {
      try {
        if (!splitter) splitter = std::make_unique<ContentSplitter>(quiet, stats, limits, &held_);
        SplitBucket(*splitter, slot->split);
      } catch (...) {
        slot->failure = std::current_exception();
      }
    }

    lock.lock();
    for (Slot* slot : taken) slot->done = true;
    // Only the front slot is waited for: waking the calling thread for a later one would cost it
    // a pass through the scheduler for nothing, thousands of times on trees of small buckets.
    if (taken.front() == &slots_.front()) split_done_.notify_all();
  }
}

void SplitterPool::SplitBucket(ContentSplitter& splitter, Split& split) {
  std::vector<std::uint32_t>& records = split.records;
  records.reserve(buckets_.count[split.bucket]);
  for (std::uint32_t record = buckets_.first[split.bucket]; record != SizeBuckets::kEnd;
       record = buckets_.next[record]) {
    records.push_back(record);
  }
  splitter.Split(
      records.size(), [&](std::size_t at) { return folders_.NameOf(records[at]); },
      files_.Size(records.front()), split.verdicts);
  split.class_count = splitter.ClassCount();
}

SplitterPool::Split SplitterPool::SplitHere() {
  Split split;
  split.bucket = jobs_[next_job_++];
  SplitBucket(*here_, split);
  return split;
}

void SplitterPool::TakeBackFinished() {
  std::unique_lock lock(mutex_);
  // The slot of the next job exists once a worker has taken it.
  auto last_hold = std::chrono::steady_clock::now();
  while (slots_.empty() || !slots_.front().done) {
    if (failure_) std::rethrow_exception(failure_);
    split_done_.wait_for(lock, kPatience);
    if (std::chrono::steady_clock::now() - last_hold >= kPatience) {
      lock.unlock();
      host_.WaitIfHeld();
      lock.lock();
      last_hold = std::chrono::steady_clock::now();
    }
  }
  while (!slots_.empty() && slots_.front().done) {
    records_ahead_ -= buckets_.count[slots_.front().split.bucket];
    ready_.push_back(std::move(slots_.front()));
    slots_.pop_front();
    ++handed_back_;
  }
  lock.unlock();
  taken_back_.notify_all();
}

SplitterPool::Split SplitterPool::Next() {
  if (here_) return SplitHere();
  if (ready_.empty()) TakeBackFinished();
  Slot slot = std::move(ready_.front());
  ready_.pop_front();
  if (slot.failure) std::rethrow_exception(slot.failure);
  return std::move(slot.split);
}

}  // namespace klonyx
