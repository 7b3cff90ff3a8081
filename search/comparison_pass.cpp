// SPDX-License-Identifier: MIT
#include "comparison_pass.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

#include "platform/hold_points.h"
#include "search/content_split.h"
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

// Groups formed bucket by bucket, handed to the output in the order of their sources.
class OrderedGroups {
 public:
  explicit OrderedGroups(ComparisonContext& context) : context_(context) {}

  // Within each class of equal content the first record is the source, and every later record
  // that cannot be the source file itself under another name is its duplicate. The source's other
  // names, and what a view on another device shows, stay behind with nothing left to match. Each
  // group's files are remembered at once, as they were read; groups whose sources come before
  // `record` are emitted at once too, the others kept until their turn.
  void Form(SplitterPool::Split& split, std::uint32_t record);
  // Emits every group kept whose source comes before `record`, one at a time.
  void EmitBefore(std::uint32_t record);

 private:
  // A group's records in the working list, its source first.
  using Group = std::vector<std::uint32_t>;
  struct SourceLater {
    bool operator()(const Group& a, const Group& b) const { return a.front() > b.front(); }
  };
  void Emit(const Group& group);

  ComparisonContext& context_;
  std::priority_queue<Group, std::vector<Group>, SourceLater> kept_;
  int formed_ = 0;  // groups formed so far, each remembered under its number
};

void OrderedGroups::Form(SplitterPool::Split& split, std::uint32_t record) {
  ContentVerdicts& verdicts = split.verdicts;
  const auto classes = static_cast<std::size_t>(split.class_count);
  // Each group's source, then its duplicates, by their positions in the split.
  std::vector<std::int32_t> source_of_class(classes, -1);
  std::vector<std::int32_t> group_of_class(classes, -1);
  std::vector<Group> groups;
  // A bucket may be a million records.
  HoldPacer pacer([this] { context_.host.WaitIfHeld(); });
  for (std::size_t at = 0; at < split.records.size(); ++at) {
    pacer.Step();
    const int content_class = verdicts[at].content_class;
    if (content_class == ContentVerdict::kMatchesNothing) {
      ++context_.stats.passed_over[static_cast<std::size_t>(verdicts[at].why)];
      continue;
    }
    std::int32_t& source = source_of_class[static_cast<std::size_t>(content_class)];
    if (source < 0) {
      source = static_cast<std::int32_t>(at);
      continue;
    }
    if (verdicts[at].identity.MayBeOneFile(verdicts[static_cast<std::size_t>(source)].identity))
      continue;
    std::int32_t& group = group_of_class[static_cast<std::size_t>(content_class)];
    if (group < 0) {
      group = static_cast<std::int32_t>(groups.size());
      groups.push_back({static_cast<std::uint32_t>(source)});
    }
    groups[static_cast<std::size_t>(group)].push_back(static_cast<std::uint32_t>(at));
  }
  // Groups were made as their first duplicates came; they go in the order of their sources.
  std::sort(groups.begin(), groups.end(),
            [](const Group& a, const Group& b) { return a.front() < b.front(); });
  // The number each record of the split is remembered under, or -1 when it is in no group.
  std::vector<std::int32_t> group_at(split.records.size(), -1);
  for (std::size_t group = 0; group < groups.size(); ++group)
    for (const std::uint32_t at : groups[group])
      group_at[at] = formed_ + static_cast<std::int32_t>(group);
  // Remembered now, the identities need not wait with a group kept for its turn. They are
  // remembered in record order, so that each chunk of verdicts is given back once passed.
  const TStringList::Storage& records = context_.file_list.Items();
  HoldPacer remembering([this] { context_.host.WaitIfHeld(); });
  for (std::size_t at = 0; at < group_at.size(); ++at) {
    if (group_at[at] < 0) continue;
    // A bucket may hold many thousands of groups, a group many thousands of files.
    remembering.Step();
    const std::uint32_t file = split.records[at];
    context_.output.Remember(records[file], verdicts[at].identity, context_.files.Folder(file),
                             group_at[at]);
    verdicts.ReleaseBefore(at);
  }
  for (Group& group : groups) {
    for (std::uint32_t& at : group) at = split.records[at];
    ++formed_;
    // Kept groups go first where their sources come first, but never before their turn.
    EmitBefore(std::min(group.front(), record));
    if (group.front() < record) {
      Emit(group);
    } else {
      kept_.push(std::move(group));
    }
  }
}

void OrderedGroups::EmitBefore(std::uint32_t record) {
  while (!kept_.empty() && kept_.top().front() < record) {
    Emit(kept_.top());
    kept_.pop();
  }
}

void OrderedGroups::Emit(const Group& group) {
  const TStringList::Storage& records = context_.file_list.Items();
  klonyx::TStringList& duplicates = context_.output.Duplicates();
  duplicates.Clear();
  // A group may hold a million files.
  HoldPacer pacer([this] { context_.host.WaitIfHeld(); });
  for (std::size_t at = 1; at < group.size(); ++at) {
    pacer.Step();
    duplicates.Add(records[group[at]]);
  }
  context_.output.Emit(records[group.front()]);
  context_.host.WaitIfHeld();  // saving many group files takes a while
}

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
  // 0 when the machine cannot tell.
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

}  // namespace

const char* PassedOverName(PassedOver why) {
  switch (why) {
    case PassedOver::kNone:
      break;
    case PassedOver::kLocked:
      return "locked";
    case PassedOver::kUnreadable:
      return "unreadable";
    case PassedOver::kGone:
      return "gone";
    case PassedOver::kChanged:
      return "changed while read";
    case PassedOver::kSpecial:
      return "special";
    case PassedOver::kUnknownSize:
      return "unknown size";
  }
  return "other";
}

void RunComparisonPass(ComparisonContext& context, const ComparisonLimits& limits) {
  const SizeBuckets buckets =
      BuildSizeBuckets(context.files, context.compare_extensions, context.host);
  SplitterPool splits(context.host, context.stats, limits,
                      SplitThreads(limits, buckets, context.files), buckets, context.files);
  OrderedGroups groups(context);
  ProgressSteps progress(context.host, context.files.Count());
  for (std::uint32_t bucket = 0; bucket < buckets.BucketCount(); ++bucket) {
    // Every group still to come has its source at or after the next bucket's first record.
    const std::uint32_t next_first =
        bucket + 1 < buckets.BucketCount() ? buckets.first[bucket + 1] : SizeBuckets::kEnd;
    // A record alone in its bucket can match nothing and is never opened.
    std::optional<SplitterPool::Split> split;
    if (buckets.count[bucket] > 1) split = splits.Next();
    progress.Step(buckets.count[bucket]);
    if (split) groups.Form(*split, next_first);
    groups.EmitBefore(next_first);
  }
  splits.Finish();
}

}  // namespace klonyx
