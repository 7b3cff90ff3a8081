// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <limits>
#include <string>

#include "platform/ordered_tasks.h"
#include "platform/string_list.h"

namespace klonyx {

// Saves group files as tasks on the executor, several at once, while the calling thread goes on
// comparing: with tens of thousands of groups, creating, locking and writing their files is a good
// part of a search. The groups are handed back in the order they were handed over. The first save
// that fails is the last one: the groups after it are dropped, and a later group's file saved
// meanwhile is taken back, so the program folder ends as it would had the groups been saved one by
// one on the calling thread.
class GroupFileWriter {
 public:
  struct Group {
    int id = 0;
    std::string source_record;
    klonyx::TStringList::Storage duplicates;
    std::exception_ptr failure;  // set when its save failed
    bool saved = false;          // its file was saved
  };
  // Groups handed over and not taken back yet, and the duplicates they hold.
  struct Backlog {
    std::size_t groups = 0;
    std::size_t duplicates = 0;
  };

  // `lanes`: the saves that run at once, at most.
  explicit GroupFileWriter(std::string program_folder, std::size_t lanes = kSaveLanes);
  // Drops the groups not saved yet and waits for those being saved; the rule of the first failed
  // save holds for what was not taken back too.
  ~GroupFileWriter();
  GroupFileWriter(const GroupFileWriter&) = delete;
  GroupFileWriter& operator=(const GroupFileWriter&) = delete;

  // Hands `group` over to be saved, unless the groups not taken back hold as much as may wait:
  // false then, with `group` as it was; take the ended ones back first. Once a save failed, groups
  // are taken and dropped. Throws std::system_error when the executor's threads cannot start,
  // nothing handed over.
  bool Save(Group&& group);
  // Moves the groups whose saves have ended, in the order they were handed over, to the end of
  // `ended`, up to the first failed one.
  void TakeEnded(std::deque<Group>& ended);
  // Waits at most `patience` for the oldest group not taken back to end; true once it has, or
  // when no group waits.
  bool WaitForNext(std::chrono::milliseconds patience);
  Backlog Unsaved() const { return unsaved_; }

  static constexpr std::size_t kSaveLanes = 4;

 private:
  // Saves `group`, unless an earlier save failed; raises `stop` when this one fails.
  Group SaveOne(Group& group, StopFlag& stop);
  // Once a save failed: stops the saves and takes back the later files saved meanwhile.
  void TakeBackLater();
  // Removes the file of `later`, saved after a failed save, when it is still the one saved.
  void TakeBack(const Group& later) const;

  const std::string program_folder_;
  Backlog unsaved_;  // counted on the calling thread
  bool failed_ = false;
  // The lowest id of a failed save. Saves run several at once, so the flag may be raised by a
  // later group's save while an earlier one is starting: that one must still be saved.
  std::atomic<int> first_failed_{std::numeric_limits<int>::max()};
  OrderedTasks<Group> saves_;  // last: its tasks end before what they touch goes
};

}  // namespace klonyx
