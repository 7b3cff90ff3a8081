// SPDX-License-Identifier: MIT
#include "group_file_writer.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/saved_files.h"
#include "search/group_files.h"

namespace klonyx {

namespace {

// Groups handed over and not taken back, at most: enough to keep the saves busy while the
// comparison goes on, few enough that their records hold little memory and that what was handed
// over ends soon when the search is held. A group weighs as much as 32 duplicates besides its own:
// 256 small groups at most, and a bucket of large groups, which hands them over all at once, no
// more than 8192 duplicates (256 groups of a thousand files each would hold some 20 MB of
// records).
constexpr std::size_t kGroupWeight = 32;
constexpr std::size_t kWeightAhead = 256 * kGroupWeight;

std::size_t WeightOf(const GroupFileWriter::Group& group) {
  return kGroupWeight + group.duplicates.size();
}

}  // namespace

GroupFileWriter::GroupFileWriter(std::string program_folder, std::size_t lanes)
    : program_folder_(std::move(program_folder)),
      saves_(Executor::Machine(), lanes, kWeightAhead) {}

GroupFileWriter::~GroupFileWriter() {
  if (failed_) return;  // stopped already
  // A failed save not taken back yet still ends the saves at it.
  const std::vector<Group> ended = saves_.Stop();
  bool after_failure = false;
  for (const Group& group : ended) {
    if (after_failure) TakeBack(group);
    after_failure = after_failure || group.failure;
  }
}

bool GroupFileWriter::Save(Group&& group) {
  if (failed_) return true;  // dropped: no group after a failed one is saved
  const std::size_t weight = WeightOf(group);
  const std::size_t duplicates = group.duplicates.size();
  if (!saves_.HasRoomFor(weight)) return false;
  const bool added = saves_.TryAdd(
      [this, group = std::move(group)](StopFlag& stop) mutable { return SaveOne(group, stop); },
      weight);
  // Refused only once a save failed: the group is dropped then.
  if (added) {
    ++unsaved_.groups;
    unsaved_.duplicates += duplicates;
  }
  return true;
}

GroupFileWriter::Group GroupFileWriter::SaveOne(Group& group, StopFlag& stop) {
  if (stop && group.id > first_failed_.load()) return std::move(group);  // an earlier save failed
  klonyx::TStringList lines;
  lines.Items() = std::move(group.duplicates);
  try {
    lines.SaveToFile(GroupFileName(program_folder_, group.id));
    group.saved = true;
  } catch (...) {
    group.failure = std::current_exception();
    // The saves not started are never started; those in hand are taken back.
    int failed = first_failed_.load();
    while (group.id < failed && !first_failed_.compare_exchange_weak(failed, group.id)) {
    }
    stop = true;
  }
  group.duplicates = std::move(lines.Items());
  return std::move(group);
}

void GroupFileWriter::TakeEnded(std::deque<Group>& ended) {
  while (!failed_ && saves_.NextEnded()) {
    Group group = saves_.TakeNext();
    --unsaved_.groups;
    unsaved_.duplicates -= group.duplicates.size();
    failed_ = group.failure != nullptr;
    ended.push_back(std::move(group));
    if (failed_) TakeBackLater();
  }
}

void GroupFileWriter::TakeBackLater() {
  for (const Group& later : saves_.Stop()) TakeBack(later);
  unsaved_ = {};
}

void GroupFileWriter::TakeBack(const Group& later) const {
  if (!later.saved) return;
  klonyx::TStringList lines;
  lines.Items() = later.duplicates;
  // Checked to be the very file saved: anything else standing at its name stays.
  RemoveSavedFile(program_folder_, GroupFileName("", later.id), lines.Text());
}

bool GroupFileWriter::WaitForNext(std::chrono::milliseconds patience) {
  return failed_ || saves_.Outstanding() == 0 || saves_.WaitForNext(patience);
}

}  // namespace klonyx
