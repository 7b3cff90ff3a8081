// SPDX-License-Identifier: MIT
#include "group_file_writer.h"

#include "platform/threads.h"
#include "search/group_files.h"

namespace klonyx {

GroupFileWriter::~GroupFileWriter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void GroupFileWriter::Save(Group group) {
  // Started before the group is queued: a thread that cannot start leaves nothing handed over.
  if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(group));
    ++saving_;
  }
  queued_.notify_one();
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

void GroupFileWriter::Work() {
  klonyx::GiveWayToTheWindow();
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Group group = std::move(queue_.front());
    queue_.pop_front();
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
}

}  // namespace klonyx
