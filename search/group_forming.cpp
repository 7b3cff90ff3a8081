// SPDX-License-Identifier: MIT
#include "group_forming.h"

#include <algorithm>
#include <utility>

#include "platform/hold_points.h"

namespace klonyx {

void GroupFormer::Form(const std::vector<std::uint32_t>& bucket_records, ContentVerdicts& verdicts,
                       int class_count, std::uint32_t record) {
  const auto classes = static_cast<std::size_t>(class_count);
  // Each group's source, then its duplicates, by their positions in the bucket.
  std::vector<std::int32_t> source_of_class(classes, -1);
  std::vector<std::int32_t> group_of_class(classes, -1);
  std::vector<Group> groups;
  // A bucket may be a million records.
  HoldPacer pacer([this] { context_.host.WaitIfHeld(); });
  for (std::size_t at = 0; at < bucket_records.size(); ++at) {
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
  // The number each record of the bucket is remembered under, or -1 when it is in no group.
  std::vector<std::int32_t> group_at(bucket_records.size(), -1);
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
    const std::uint32_t file = bucket_records[at];
    context_.output.Remember(records[file], verdicts[at].identity, context_.files.Folder(file),
                             group_at[at]);
    verdicts.ReleaseBefore(at);
  }
  for (Group& group : groups) {
    for (std::uint32_t& at : group) at = bucket_records[at];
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

void GroupFormer::EmitBefore(std::uint32_t record) {
  while (!kept_.empty() && kept_.top().front() < record) {
    Emit(kept_.top());
    kept_.pop();
  }
}

void GroupFormer::Emit(const Group& group) {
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

}  // namespace klonyx
