// SPDX-License-Identifier: MIT
#include "group_file_writer.h"

#include "search/group_files.h"

namespace klonyx {

GroupFileWriter::~GroupFileWriter() {
  // The groups not started are dropped unsaved.
  queue_.Stop();
}

namespace {

bool Within(const GroupFileWriter::Backlog& backlog, const GroupFileWriter::Backlog& bound) {
  return backlog.groups <= bound.groups && backlog.duplicates <= bound.duplicates;
}

}  // namespace

void GroupFileWriter::Save(Group group) {
  const std::size_t duplicates = group.duplicates.size();
  {
    const std::lock_guard lock(mutex_);
    ++saving_.groups;
    saving_.duplicates += duplicates;
  }
  try {
    queue_.Push(std::move(group));
  } catch (...) {
    // No thread, or no room: nothing was handed over.
    const std::lock_guard lock(mutex_);
    --saving_.groups;
    saving_.duplicates -= duplicates;
    throw;
  }
}

void GroupFileWriter::TakeEnded(std::deque<Group>& ended) {
  const std::lock_guard lock(mutex_);
  for (Group& group : ended_groups_) ended.push_back(std::move(group));
  ended_groups_.clear();
  if (lost_) std::rethrow_exception(lost_);
}

bool GroupFileWriter::WaitForSaves(std::chrono::milliseconds patience, Backlog down_to) {
  std::unique_lock lock(mutex_);
  wake_at_ = down_to;
  ended_.wait_for(lock, patience, [&] { return Within(saving_, down_to); });
  return saving_.groups == 0;
}

GroupFileWriter::Backlog GroupFileWriter::Unsaved() {
  const std::lock_guard lock(mutex_);
  return saving_;
}

void GroupFileWriter::SaveOnThread(Group& group) {
  const std::size_t duplicates = group.duplicates.size();
  std::unique_lock lock(mutex_);
  if (!failed_) {
    lock.unlock();
    klonyx::TStringList lines;
    lines.Items() = std::move(group.duplicates);
    try {
      lines.SaveToFile(GroupFileName(program_folder_, group.id));
    } catch (...) {
      group.failure = std::current_exception();
    }
    group.duplicates = std::move(lines.Items());
    lock.lock();
    failed_ = group.failure != nullptr;
    try {
      ended_groups_.push_back(std::move(group));
    } catch (...) {
      // Out of memory: the group cannot be handed back, and no later one is saved.
      lost_ = std::current_exception();
      failed_ = true;
    }
  }
  --saving_.groups;
  saving_.duplicates -= duplicates;
  if (Within(saving_, wake_at_)) ended_.notify_all();
}

}  // namespace klonyx
