// SPDX-License-Identifier: MIT
#include "group_forming.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <utility>

#include "platform/hold_points.h"

namespace klonyx {
namespace {

// The positions in a bucket of each class's records, class after class, each in list order.
struct ClassMembers {
  std::vector<std::uint32_t> positions;
  std::vector<std::uint32_t> starts;  // class c's are positions[starts[c], starts[c + 1])

  std::span<const std::uint32_t> Of(std::size_t content_class) const {
    return std::span(positions).subspan(starts[content_class],
                                        starts[content_class + 1] - starts[content_class]);
  }
};

// Records that match nothing are counted as passed over.
ClassMembers MembersOfEachClass(std::size_t records, const ContentVerdicts& verdicts,
                                int class_count, SearchStats& stats) {
  ClassMembers members;
  members.starts.assign(static_cast<std::size_t>(class_count) + 1, 0);
  for (std::size_t at = 0; at < records; ++at) {
    const int content_class = verdicts[at].content_class;
    if (content_class == ContentVerdict::kMatchesNothing) {
      ++stats.passed_over[static_cast<std::size_t>(verdicts[at].why)];
    } else {
      ++members.starts[static_cast<std::size_t>(content_class) + 1];
    }
  }
  std::partial_sum(members.starts.begin(), members.starts.end(), members.starts.begin());
  members.positions.resize(members.starts.back());
  std::vector<std::uint32_t> next(members.starts.begin(), members.starts.end() - 1);
  for (std::size_t at = 0; at < records; ++at) {
    const int content_class = verdicts[at].content_class;
    if (content_class != ContentVerdict::kMatchesNothing)
      members.positions[next[static_cast<std::size_t>(content_class)]++] =
          static_cast<std::uint32_t>(at);
  }
  return members;
}

}  // namespace

void GroupFormer::Form(const std::vector<std::uint32_t>& bucket_records, ContentVerdicts& verdicts,
                       int class_count, std::uint32_t record) {
  const ClassMembers members =
      MembersOfEachClass(bucket_records.size(), verdicts, class_count, context_.stats);
  std::vector<Group> groups;
  // A bucket may be a million records.
  HoldPacer pacer([this] { context_.host.WaitIfHeld(); });
  Group left;
  for (std::size_t content_class = 0; content_class < static_cast<std::size_t>(class_count);
       ++content_class) {
    // The first record of a class is its source, and every later one that cannot be the source's
    // file under another name its duplicate. Those that may be (a view on another device may show
    // the source itself) are grouped among themselves the same way, as comparing the list pair by
    // pair would: two true copies behind a view's name of one of them are still found. Further
    // names of the source itself pair with nobody it did not.
    const std::span<const std::uint32_t> of_class = members.Of(content_class);
    left.assign(of_class.begin(), of_class.end());
    while (left.size() > 1) {
      const klonyx::FileIdentity& source = verdicts[left.front()].identity;
      Group group{left.front()};
      std::size_t kept = 0;
      for (std::size_t at = 1; at < left.size(); ++at) {
        pacer.Step();
        const klonyx::FileIdentity& candidate = verdicts[left[at]].identity;
        if (!candidate.MayBeOneFile(source)) {
          group.push_back(left[at]);
        } else if (candidate.Key() != source.Key()) {
          left[kept++] = left[at];
        }
      }
      left.resize(kept);
      if (group.size() > 1) groups.push_back(std::move(group));
    }
  }
  // Groups were made class by class; they go in the order of their sources.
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
