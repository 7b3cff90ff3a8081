// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/executor.h"

namespace klonyx {

// Tasks run ahead on an executor, `lanes` at a time, whose results are taken back in the order the
// tasks were added. What runs ahead is bounded: each task has a weight (one, or the records it
// holds, say), and a task is refused while the tasks added and not taken back weigh more than the
// look-ahead, the oldest of them not counted: the result waited for is never "ahead", however
// heavy. An exception a task ends with is rethrown when its result is taken. One lane is a serial
// stream.
template <typename Result>
class OrderedTasks {
 public:
  OrderedTasks(Executor& executor, std::size_t lanes, std::size_t look_ahead)
      : look_ahead_(look_ahead), group_(executor, lanes) {}
  // Drops the tasks not started and waits for those in hand.
  ~OrderedTasks() { group_.Stop(); }
  OrderedTasks(const OrderedTasks&) = delete;
  OrderedTasks& operator=(const OrderedTasks&) = delete;

  // Whether a task of `weight` would be taken now.
  bool HasRoomFor(std::size_t weight) const {
    const std::lock_guard lock(mutex_);
    return RoomFor(weight);
  }

  // Queues `task` (callable as `Result(StopFlag&)`, it may be move-only) unless there is no room
  // for it or the stop flag is raised: false then, with nothing queued. Throws what TaskGroup::Add
  // throws, nothing queued. One thread adds and takes back.
  template <typename Task>
  bool TryAdd(Task&& task, std::size_t weight = 1) {
    std::unique_lock lock(mutex_);
    if (stopped_ || !RoomFor(weight)) return false;
    Slot& slot = slots_.emplace_back();
    slot.weight = weight;
    weight_ += weight;
    lock.unlock();
    auto shared = std::make_shared<std::decay_t<Task>>(std::forward<Task>(task));
    bool added = false;
    try {
      added = group_.Add([this, &slot, shared](StopFlag& stop) { Run(slot, *shared, stop); });
    } catch (...) {
      lock.lock();
      weight_ -= weight;
      slots_.pop_back();
      throw;
    }
    if (!added) {
      lock.lock();
      weight_ -= weight;
      slots_.pop_back();
    }
    return added;
  }

  // Tasks added and not taken back.
  std::size_t Outstanding() const {
    const std::lock_guard lock(mutex_);
    return slots_.size();
  }

  // Waits at most `patience` for the oldest task not taken back to end; true once it has.
  bool WaitForNext(std::chrono::nanoseconds patience) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, patience,
                           [this] { return !slots_.empty() && slots_.front().done; });
  }
  bool NextEnded() const {
    const std::lock_guard lock(mutex_);
    return !slots_.empty() && slots_.front().done;
  }

  // The result of the oldest task not taken back, waited for; its exception is rethrown instead.
  Result TakeNext() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return slots_.front().done; });
    Slot slot = std::move(slots_.front());
    slots_.pop_front();
    weight_ -= slot.weight;
    lock.unlock();
    if (slot.failure) std::rethrow_exception(slot.failure);
    return std::move(*slot.result);
  }

  // Raises the stop flag, drops the tasks not started and waits for those in hand; returns, in
  // their order, the results of the tasks that ended and were not taken back (failures left out).
  // Nothing is added afterwards.
  std::vector<Result> Stop() {
    group_.Stop();
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    std::vector<Result> ended;
    for (Slot& slot : slots_) {
      if (slot.done && slot.result) ended.push_back(std::move(*slot.result));
    }
    slots_.clear();
    weight_ = 0;
    return ended;
  }

  // The flag every task of the stream is handed.
  StopFlag& Stopping() { return group_.Stopping(); }

 private:
  struct Slot {
    std::size_t weight = 0;
    bool done = false;
    std::optional<Result> result;
    std::exception_ptr failure;
  };

  bool RoomFor(std::size_t weight) const {
    if (slots_.empty()) return true;
    return weight_ - slots_.front().weight + weight <= look_ahead_;
  }

  template <typename Task>
  void Run(Slot& slot, Task& task, StopFlag& stop) {
    std::optional<Result> result;
    std::exception_ptr failure;
    try {
      result.emplace(task(stop));
    } catch (...) {
      failure = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    slot.result = std::move(result);
    slot.failure = std::move(failure);  // no reference left here: the taker frees it
    slot.done = true;
    // Only the oldest is waited for: waking the taker for a later one would cost it a pass through
    // the scheduler for nothing, thousands of times over a run of small tasks.
    const bool waited_for = &slot == &slots_.front();
    lock.unlock();
    if (waited_for) ended_.notify_all();
  }

  const std::size_t look_ahead_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;  // the oldest task ended
  // Added and not taken back, oldest first. A deque keeps references to its elements through
  // insertions and removals at its ends; a slot is removed only once its task ended or was
  // dropped.
  std::deque<Slot> slots_;
  std::size_t weight_ = 0;  // of slots_
  bool stopped_ = false;
  TaskGroup group_;  // last: its tasks end before what they touch goes
};

}  // namespace klonyx
