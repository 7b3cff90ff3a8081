// SPDX-License-Identifier: MIT
#include "splitter_pool.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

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
// files at most, or, for a bucket larger than it may hold, as many again for the second reader
// sharing it; while a batch is opened, a handle for each file besides. Each folder held spares its
// files' opens a walk of the whole path, so on a tree of many folders and small buckets it holds
// them all.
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
      shared_(limits),
      folders_(files, FoldersAllowed(limits, threads, buckets)) {
  for (std::uint32_t bucket = 0; bucket < buckets.BucketCount(); ++bucket) {
    if (buckets.count[bucket] > 1) jobs_.push_back(bucket);
  }
  // The files the splitters may hold open are what the folders leave.
  const std::size_t allowed = ContentSplitter::OpenFilesAllowed() - folders_.Most();
  if (threads <= 1 || jobs_.empty()) {
    shared_.max_open_files = std::max<std::size_t>(1, std::min(limits.max_open_files, allowed));
    here_.emplace(host, stats, shared_);
    return;
  }
  // A search worth threads never reads on the calling thread, even with a single bucket: a read
  // from a cold disk would hold up its hold points for tens of milliseconds.
  threads = std::min(threads, jobs_.size());
  // Each task holds its share of the files and of the memory one splitter may hold.
  shared_.max_open_files =
      std::max<std::size_t>(1, std::min(limits.max_open_files, allowed / threads));
  shared_.lockstep_budget = std::max<std::size_t>(1, limits.lockstep_budget / threads);
  shared_.narrowing_budget = std::max<std::size_t>(1, limits.narrowing_budget / threads);
  tasks_.emplace(Executor::Machine(), threads, kRecordsAhead);
  // Executor threads that cannot start end the search here, nothing handed over.
  SplitAhead();
}

SplitterPool::~SplitterPool() {
  StopSplitting();
}

void SplitterPool::Finish() {
  StopSplitting();
  folders_.Close([this] { host_.WaitIfHeld(); });
}

void SplitterPool::StopSplitting() {
  if (tasks_) tasks_->Stop();
  for (Splitter& splitter : splitters_) {
    stats_.bytes_read += std::exchange(splitter.stats.bytes_read, 0);
    stats_.files_opened += std::exchange(splitter.stats.files_opened, 0);
  }
}

void SplitterPool::SplitAhead() {
  while (next_job_ < jobs_.size()) {
    // The next bucket and, while they are small, a few after it: one task and one hand-back for
    // them all.
    std::size_t end = next_job_;
    std::size_t records = 0;
    do {
      records += buckets_.count[jobs_[end++]];
    } while (end - next_job_ < kJobsATurn && end < jobs_.size() &&
             records + buckets_.count[jobs_[end]] <= kRecordsATurn);
    if (!tasks_->HasRoomFor(records)) return;
    Batch batch;
    batch.splits.resize(end - next_job_);
    for (std::size_t at = next_job_; at < end; ++at) {
      batch.splits[at - next_job_].bucket = jobs_[at];
    }
    const bool added = tasks_->TryAdd(
        [this, batch = std::move(batch)](StopFlag&) mutable {
          SplitBatch(batch);
          return std::move(batch);
        },
        records);
    if (!added) return;
    next_job_ = end;
  }
}

void SplitterPool::SplitBatch(Batch& batch) {
  Splitter* splitter = nullptr;
  std::size_t at = 0;
  try {
    {
      const std::lock_guard lock(splitters_mutex_);
      if (free_.empty()) {
        // No more tasks run at once than there are lanes: as many splitters at most.
        free_.reserve(splitters_.size() + 1);
        Splitter& made = splitters_.emplace_back();
        made.splitter = std::make_unique<ContentSplitter>(quiet_, made.stats, shared_, &held_);
        free_.push_back(&made);
      }
      splitter = free_.back();
      free_.pop_back();
    }
    for (; at < batch.splits.size(); ++at) SplitBucket(*splitter->splitter, batch.splits[at]);
  } catch (...) {
    batch.failure = std::current_exception();
    batch.splits.resize(at);
  }
  if (splitter) {
    const std::lock_guard lock(splitters_mutex_);
    free_.push_back(splitter);  // room was reserved when it was made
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

SplitterPool::Split SplitterPool::Next() {
  if (here_) {
    Split split;
    split.bucket = jobs_[next_job_++];
    SplitBucket(*here_, split);
    return split;
  }
  if (ready_.empty()) {
    if (failure_) std::rethrow_exception(failure_);
    SplitAhead();
    while (!tasks_->WaitForNext(kPatience)) host_.WaitIfHeld();
    Batch batch = tasks_->TakeNext();
    for (Split& split : batch.splits) ready_.push_back(std::move(split));
    failure_ = batch.failure;
    // Taking it back made room.
    SplitAhead();
    if (ready_.empty()) std::rethrow_exception(failure_);
  }
  Split split = std::move(ready_.front());
  ready_.pop_front();
  return split;
}

}  // namespace klonyx
