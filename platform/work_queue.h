// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/threads.h"

namespace klonyx {

// Items of work done one after another, in the order they were handed over, on one thread of the
// queue's own. The thread starts with the first item and gives way to the window's thread; the
// owner stops it (Stop, or the destructor), and decides what becomes of the items it never took.
template <typename Item>
class WorkQueue {
 public:
  // `work` runs on the queue's thread, once for each item, without the queue's lock held; it must
  // not throw.
  explicit WorkQueue(std::function<void(Item&)> work) : work_(std::move(work)) {}
  ~WorkQueue() { Stop(); }
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Starts the thread when there is none yet, then queues `item`. A thread that cannot start
  // throws std::system_error and leaves `item` as it was, nothing queued. Not after Stop.
  void Push(Item&& item) {
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(std::move(item));
    }
    queued_.notify_one();
  }

  // Lets the item in hand be done, joins the thread and returns the items it did not take, in
  // their order.
  std::deque<Item> Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    if (worker_.joinable()) worker_.join();
    // No thread is left to touch the queue.
    return std::exchange(queue_, {});
  }

 private:
  void Work() {
    GiveWayToTheWindow();
    for (;;) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      work_(item);
    }
  }

  const std::function<void(Item&)> work_;
  std::mutex mutex_;
  std::condition_variable queued_;  // an item was queued, or the queue stops
  std::deque<Item> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace klonyx
