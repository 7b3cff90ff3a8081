// SPDX-License-Identifier: MIT
#include "comparison_pass.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "search/content_split.h"
#include "search/records.h"
#include "search/size_buckets.h"
#include "search/splitter_pool.h"

namespace klonyx {

namespace {

// n records step the progress n-1 times: once per duplicate and once per other record but one.
class ProgressSteps {
 public:
  ProgressSteps(SearchHost& host, std::size_t records)
      : host_(host), left_(records == 0 ? 0 : records - 1) {}
  void Step() {
    if (left_ == 0) return;
    --left_;
    host_.StepProgress();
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

struct SourceLater {
  bool operator()(const Group& a, const Group& b) const { return a.source > b.source; }
};
using PendingGroups = std::priority_queue<Group, std::vector<Group>, SourceLater>;

// Within each class of equal content the first record is the source, and every later record that
// is not the source file itself under another name is its duplicate. The source's other names stay
// behind with nothing left to match.
void FormGroups(const std::vector<std::uint32_t>& records,
                const std::vector<ContentVerdict>& verdicts, int class_count,
                PendingGroups& pending) {
  std::vector<std::int32_t> source_of_class(static_cast<std::size_t>(class_count), -1);
  std::vector<std::int32_t> group_of_class(static_cast<std::size_t>(class_count), -1);
  std::vector<Group> groups;
  for (std::size_t at = 0; at < records.size(); ++at) {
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
          Group{records[static_cast<std::size_t>(source)], {}, {source_verdict.identity}});
    }
    groups[static_cast<std::size_t>(group)].duplicates.push_back(records[at]);
    groups[static_cast<std::size_t>(group)].identities.push_back(verdicts[at].identity);
  }
  for (auto& group : groups) pending.push(std::move(group));
}

std::uint64_t ScanSize(std::string_view record) {
  const std::string_view text = TagValueView(record, "<r>");
  std::uint64_t size = 0;
  std::from_chars(text.data(), text.data() + text.size(), size);
  return size;
}

// Records in buckets worth reading before a search is split on more than one thread.
constexpr std::size_t kRecordsForThreads = 1024;

std::size_t Threads(const ComparisonLimits& limits, const SizeBuckets& buckets) {
  if (limits.threads != 0) return limits.threads;
  std::size_t to_read = 0;
  for (const std::uint32_t count : buckets.count) {
    if (count > 1) to_read += count;
  }
  if (to_read < kRecordsForThreads) return 1;
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

void Emit(const Group& group, const std::vector<std::string>& records, const RecordFolders& folders,
          GroupOutput& output) {
  klonyx::TStringList& duplicates = output.Duplicates();
  duplicates.Clear();
  output.Remember(records[group.source], group.identities.front(), folders.Of(group.source));
  for (std::size_t at = 0; at < group.duplicates.size(); ++at) {
    const std::uint32_t duplicate = group.duplicates[at];
    duplicates.Add(records[duplicate]);
    output.Remember(records[duplicate], group.identities[at + 1], folders.Of(duplicate));
  }
  output.Emit(records[group.source]);
}

}  // namespace

void RunComparisonPass(ComparisonContext& context, const ComparisonLimits& limits) {
  const std::vector<std::string>& records = context.file_list.Items();
  const SizeBuckets buckets = BuildSizeBuckets(records, context.compare_extensions, context.host);
  ProgressSteps progress(context.host, records.size());
  PendingGroups pending;

  // Buckets are split on worker threads when there are several cores and enough to read;
  // otherwise here, in turn.
  const std::size_t threads = Threads(limits, buckets);
  std::optional<SplitterPool> pool;
  std::optional<ContentSplitter> splitter;
  if (threads > 1) {
    pool.emplace(
        context.host, context.stats, limits, threads, buckets,
        [&records](std::uint32_t record) { return RecordPath(records[record]); },
        [&records](std::uint32_t record) { return ScanSize(records[record]); });
  } else {
    splitter.emplace(context.host, context.stats, limits);
  }
  std::vector<std::uint32_t> bucket_records;
  std::vector<ContentVerdict> verdicts;
  const ContentSplitter::PathOf path_of = [&](std::size_t at) {
    return RecordPath(records[bucket_records[at]]);
  };
  for (std::size_t bucket = 0; bucket < buckets.BucketCount(); ++bucket) {
    // A record alone in its bucket can match nothing and is never opened.
    if (buckets.count[bucket] > 1 && pool) {
      const SplitterPool::Split split = pool->Next();
      FormGroups(split.records, split.verdicts, split.class_count, pending);
    } else if (buckets.count[bucket] > 1) {
      bucket_records.clear();
      for (std::uint32_t record = buckets.first[bucket]; record != SizeBuckets::kEnd;
           record = buckets.next[record]) {
        bucket_records.push_back(record);
      }
      splitter->Split(bucket_records.size(), path_of, ScanSize(records[buckets.first[bucket]]),
                      verdicts);
      FormGroups(bucket_records, verdicts, splitter->ClassCount(), pending);
    }
    for (std::uint32_t step = 0; step < buckets.count[bucket]; ++step) {
      progress.Step();
      if (step % 1024 == 1023) context.host.ProcessMessages();  // the bar repaints as it goes
    }

    // Every group still to come has its source at or after the next bucket's first record.
    const std::uint32_t next_first =
        bucket + 1 < buckets.BucketCount() ? buckets.first[bucket + 1] : SizeBuckets::kEnd;
    while (!pending.empty() && pending.top().source < next_first) {
      Emit(pending.top(), records, context.folders, context.output);
      pending.pop();
      context.host.ProcessMessages();
    }
  }
}

}  // namespace klonyx
