// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/stop_flag.h"

namespace klonyx {

// The threads all background work runs on: listing folders, splitting buckets, saving and erasing
// group files. One queue, taken from the front by whichever thread is free; each thread gives way
// to the window's thread first. Tasks never wait for one another, so any number of threads, one
// included, gets through them all.
class Executor {
 public:
  // `threads`: at least one.
  explicit Executor(std::size_t threads);
  // Drops the tasks not started, lets those in hand end and joins the threads.
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // The program's own: a thread for each core of the machine.
  static Executor& Machine();

  std::size_t Threads() const { return wanted_; }
  // The name of each of its threads.
  static constexpr const char* kThreadName = "klonyx-tasks";

  // Queues `task`, which must not throw. The threads start with the first task; when one of them
  // cannot, those that did are stopped, std::system_error is thrown and nothing is queued.
  void Run(std::function<void()> task);
  // Whether tasks wait in the queue for a thread.
  bool HasWaitingTasks();

 private:
  void StartThreads();
  void Work();

  const std::size_t wanted_;
  std::mutex starting_;  // one thread starts the threads; the others wait for them
  std::atomic<bool> started_{false};
  std::vector<std::thread> threads_;  // under starting_

  std::mutex mutex_;
  std::condition_variable queued_;  // a task was queued, or the threads stop
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
};

// The tasks of one owner on an executor. They start in the order they were added, at most `lanes`
// at a time. Once one ended, the next goes behind the tasks other owners queued meanwhile, so that
// no owner keeps the threads to itself; when there are none, it runs at once on the same thread,
// which spares a thread's wake-up for each task of a long run of small ones.
class TaskGroup {
 public:
  using Task = std::function<void(StopFlag&)>;

  TaskGroup(Executor& executor, std::size_t lanes);
  ~TaskGroup() { Stop(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Queues `task`, which must not throw; false, with nothing queued, once the stop flag is raised.
  // Throws what Executor::Run throws, nothing queued then.
  bool Add(Task task);
  // Raises the stop flag, drops the tasks not started and waits for those in hand. Not from a task.
  void Stop();
  StopFlag& Stopping();

 private:
  struct State;
  static void RunNext(const std::shared_ptr<State>& state);

  // Shared with the executor's queue, which may hold a turn of the group's after the group is gone.
  std::shared_ptr<State> state_;
};

}  // namespace klonyx
