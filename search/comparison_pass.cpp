// SPDX-License-Identifier: MIT
#include "comparison_pass.h"

#include <algorithm>
#include <queue>
#include <thread>
#include <vector>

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
      if (left_ % 1024 == 0) host_.ProcessMessages();
    }
    host_.ProcessMessages();
  }

 private:
  SearchHost& host_;
  std::size_t left_;
};

struct Group {
  std::uint32_t source;                          // position in the working list
  std::vector<std::uint32_t> duplicates;         // positions, in list order
  std::vector<klonyx::FileIdentity> identities;  // the source's, then each duplicate's
};

// Groups formed bucket by bucket, handed to the output in the order of their sources.
class OrderedGroups {
 public:
  explicit OrderedGroups(ComparisonContext& context) : context_(context) {}

  // Within each class of equal content the first record is the source, and every later record
  // that is not the source file itself under another name is its duplicate. The source's other
  // names stay behind with nothing left to match.
  void Form(const SplitterPool::Split& split);
  // Emits every group formed whose source comes before `record`, one at a time.
  void EmitBefore(std::uint32_t record);

 private:
  struct SourceLater {
    bool operator()(const Group& a, const Group& b) const { return a.source > b.source; }
  };
  void Emit(const Group& group);

  ComparisonContext& context_;
  std::priority_queue<Group, std::vector<Group>, SourceLater> pending_;
};

void OrderedGroups::Form(const SplitterPool::Split& split) {
  const std::vector<ContentVerdict>& verdicts = split.verdicts;
  const auto classes = static_cast<std::size_t>(split.class_count);
  std::vector<std::int32_t> source_of_class(classes, -1);
  std::vector<std::int32_t> group_of_class(classes, -1);
  std::vector<Group> groups;
  for (std::size_t at = 0; at < split.records.size(); ++at) {
    if (at % 1024 == 1023) context_.host.ProcessMessages();  // a bucket may be a million records
    const int content_class = verdicts[at].content_class;
    if (content_class == ContentVerdict::kMatchesNothing) continue;
    std::int32_t& source = source_of_class[static_cast<std::size_t>(content_class)];
    if (source < 0) {
      source = static_cast<std::int32_t>(at);
      continue;
    }
    const ContentVerdict& source_verdict = verdicts[static_cast<std::size_t>(source)];
    if (verdicts[at].identity.SameFile(source_verdict.identity)) continue;
    std::int32_t& group = group_of_class[static_cast<std::size_t>(content_class)];
    if (group < 0) {
      group = static_cast<std::int32_t>(groups.size());
      groups.push_back(
          Group{split.records[static_cast<std::size_t>(source)], {}, {source_verdict.identity}});
    }
    groups[static_cast<std::size_t>(group)].duplicates.push_back(split.records[at]);
    groups[static_cast<std::size_t>(group)].identities.push_back(verdicts[at].identity);
  }
  for (auto& group : groups) pending_.push(std::move(group));
}

void OrderedGroups::EmitBefore(std::uint32_t record) {
  while (!pending_.empty() && pending_.top().source < record) {
    Emit(pending_.top());
    pending_.pop();
    context_.host.ProcessMessages();  // saving many group files takes a while
  }
}

void OrderedGroups::Emit(const Group& group) {
  const TStringList::Storage& records = context_.file_list.Items();
  GroupOutput& output = context_.output;
  klonyx::TStringList& duplicates = output.Duplicates();
  duplicates.Clear();
  output.Remember(records[group.source], group.identities.front(),
                  context_.files.Folder(group.source));
  for (std::size_t at = 0; at < group.duplicates.size(); ++at) {
    if (at % 256 == 255) context_.host.ProcessMessages();  // a group may hold many thousands
    const std::uint32_t duplicate = group.duplicates[at];
    duplicates.Add(records[duplicate]);
    output.Remember(records[duplicate], group.identities[at + 1], context_.files.Folder(duplicate));
  }
  output.Emit(records[group.source]);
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
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

}  // namespace

void RunComparisonPass(ComparisonContext& context, const ComparisonLimits& limits) {
  const SizeBuckets buckets =
      BuildSizeBuckets(context.files, context.compare_extensions, context.host);
  SplitterPool splits(context.host, context.stats, limits,
                      SplitThreads(limits, buckets, context.files), buckets, context.files);
  OrderedGroups groups(context);
  ProgressSteps progress(context.host, context.files.Count());
  for (std::uint32_t bucket = 0; bucket < buckets.BucketCount(); ++bucket) {
    // A record alone in its bucket can match nothing and is never opened.
    if (buckets.count[bucket] > 1) groups.Form(splits.Next());
    progress.Step(buckets.count[bucket]);
    // Every group still to come has its source at or after the next bucket's first record.
    groups.EmitBefore(bucket + 1 < buckets.BucketCount() ? buckets.first[bucket + 1]
                                                         : SizeBuckets::kEnd);
  }
  splits.Finish();
}

}  // namespace klonyx
