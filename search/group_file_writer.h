// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>

#include "platform/string_list.h"
#include "platform/work_queue.h"

namespace klonyx {

// Saves group files on a thread of its own, one after another in the order they are handed over,
// while the calling thread goes on comparing: with tens of thousands of groups, creating, locking
// and writing their files is a good part of a search. The first save that fails is the last one:
// every group handed over after it is dropped unsaved, so the program folder ends as it would
// had the groups been saved one by one on the calling thread.
class GroupFileWriter {
 public:
  struct Group {
    int id = 0;
    std::string source_record;
    klonyx::TStringList::Storage duplicates;
    std::exception_ptr failure;  // set when its save failed
  };

  explicit GroupFileWriter(std::string program_folder)
      : program_folder_(std::move(program_folder)) {}
  // Drops the groups not saved yet and waits for the one being saved.
  ~GroupFileWriter();
  GroupFileWriter(const GroupFileWriter&) = delete;
  GroupFileWriter& operator=(const GroupFileWriter&) = delete;

  void Save(Group group);
  // Moves the groups whose saves have ended, saved or failed, in the order they were handed over,
  // to the end of `ended`; then rethrows the failure of a group that could not be handed back.
  void TakeEnded(std::deque<Group>& ended);
  // Groups handed over whose saves have not ended yet, and the duplicates they hold.
  struct Backlog {
    std::size_t groups = 0;
    std::size_t duplicates = 0;
  };
  // Waits at most `patience` until no more than `down_to` is unsaved; true once every group
  // handed over has ended. The writer wakes the waiter only then, not after every save.
  bool WaitForSaves(std::chrono::milliseconds patience, Backlog down_to);
  // The same until every group has ended.
  bool WaitForSaves(std::chrono::milliseconds patience) { return WaitForSaves(patience, {0, 0}); }
  Backlog Unsaved();

 private:
  // Saves one group on the writer's thread, unless an earlier save failed.
  void SaveOnThread(Group& group);

  const std::string program_folder_;
  std::mutex mutex_;               // guards what follows, shared with the writer's thread
  std::condition_variable ended_;  // a save ended
  std::deque<Group> ended_groups_;
  Backlog saving_;           // handed over and not ended
  Backlog wake_at_;          // the calling thread waits for saving_ to fall this low
  std::exception_ptr lost_;  // why an ended group could not be handed back
  bool failed_ = false;
  // Last, so that its thread stops before what it touches goes.
  WorkQueue<Group> queue_{[this](Group& group) { SaveOnThread(group); }};
};

}  // namespace klonyx
