// SPDX-License-Identifier: MIT
#include "comparison_pass.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "platform/hold_points.h"
#include "platform/threads.h"
#include "search/content_split.h"
#include "search/group_forming.h"
#include "search/size_buckets.h"
#include "search/splitter_pool.h"

namespace klonyx {

namespace {

// n records step the progress n-1 times: once per duplicate and once per other record but one.
class ProgressSteps {
 public:
  ProgressSteps(SearchHost& host, std::size_t records)
      : host_(host), left_(records == 0 ? 0 : records - 1) {}
  // A bucket of `records` is done. The bar repaints as it goes: a step costs a microsecond or
  // two, and a bucket may hold a hundred thousand records.
  void Step(std::size_t records) {
    for (; records > 0 && left_ > 0; --records, --left_) {
      host_.StepProgress();
      pacer_.Step();
    }
    host_.WaitIfHeld();
  }

 private:
  SearchHost& host_;
  std::size_t left_;
  HoldPacer<std::function<void()>> pacer_{[this] { host_.WaitIfHeld(); }};
};

// Records, or bytes, in buckets worth reading before a search is split on more than one thread:
// a few hundred files of several megabytes keep two threads as busy as thousands of small ones.
constexpr std::size_t kRecordsForThreads = 1024;
constexpr std::uint64_t kBytesForThreads = 32ull << 20;

std::size_t SplitThreads(const ComparisonLimits& limits, const SizeBuckets& buckets,
                         const ScannedFiles& files) {
  if (limits.threads != 0) return limits.threads;
  std::size_t records = 0;
  std::uint64_t bytes = 0;
  for (std::uint32_t bucket = 0; bucket < buckets.BucketCount(); ++bucket) {
    const std::uint32_t count = buckets.count[bucket];
    if (count < 2) continue;
    records += count;
    bytes += count * files.Size(buckets.first[bucket]);
  }
  if (records < kRecordsForThreads && bytes < kBytesForThreads) return 1;
  return klonyx::CoresAvailable();
}

}  // namespace

void RunComparisonPass(ComparisonContext& context, const ComparisonLimits& limits) {
  const SizeBuckets buckets =
      BuildSizeBuckets(context.files, context.compare_extensions, context.host);
  SplitterPool splits(context.host, context.stats, limits,
                      SplitThreads(limits, buckets, context.files), buckets, context.files);
  GroupFormer groups(context);
  ProgressSteps progress(context.host, context.files.Count());
  for (std::uint32_t bucket = 0; bucket < buckets.BucketCount(); ++bucket) {
    // Every group still to come has its source at or after the next bucket's first record.
    const std::uint32_t next_first =
        bucket + 1 < buckets.BucketCount() ? buckets.first[bucket + 1] : SizeBuckets::kEnd;
    // A record alone in its bucket can match nothing and is never opened.
    std::optional<SplitterPool::Split> split;
    if (buckets.count[bucket] > 1) split = splits.Next();
    progress.Step(buckets.count[bucket]);
    if (split) groups.Form(split->records, split->verdicts, split->class_count, next_first);
    groups.EmitBefore(next_first);
  }
  splits.Finish();
}

}  // namespace klonyx
