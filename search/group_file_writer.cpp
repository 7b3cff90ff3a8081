// SPDX-License-Identifier: MIT
#include "group_file_writer.h"

#include "search/group_files.h"

namespace klonyx {

GroupFileWriter::~GroupFileWriter() {
  // The groups not started are dropped unsaved.
  queue_.Stop();
}

void GroupFileWriter::Save(Group group) {
  {
    const std::lock_guard lock(mutex_);
    ++saving_;
  }
  try {
    queue_.Push(std::move(group));
  } catch (...) {
    // No thread, or no room: nothing was handed over.
    const std::lock_guard lock(mutex_);
    --saving_;
    throw;
  }
}

void GroupFileWriter::TakeEnded(std::deque<Group>& ended) {
  const std::lock_guard lock(mutex_);
  for (Group& group : ended_groups_) ended.push_back(std::move(group));
  ended_groups_.clear();
  if (lost_) std::rethrow_exception(lost_);
}

bool GroupFileWriter::WaitForSaves(std::chrono::milliseconds patience, std::size_t down_to) {
  std::unique_lock lock(mutex_);
  wake_at_ = down_to;
  ended_.wait_for(lock, patience, [&] { return saving_ <= down_to; });
  return saving_ == 0;
}

std::size_t GroupFileWriter::Unsaved() {
  const std::lock_guard lock(mutex_);
  return saving_;
}

void GroupFileWriter::SaveOnThread(Group& group) {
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
  --saving_;
  if (saving_ <= wake_at_) ended_.notify_all();
}

}  // namespace klonyx
