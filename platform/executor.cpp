// SPDX-License-Identifier: MIT
#include "executor.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "platform/threads.h"

namespace klonyx {

Executor::Executor(std::size_t threads) : wanted_(std::max<std::size_t>(1, threads)) {}

Executor::~Executor() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  const std::lock_guard starting(starting_);
  for (std::thread& thread : threads_) thread.join();
}

Executor& Executor::Machine() {
  // A splitter for each core, and beside them threads for the work that mostly waits for the
  // disk: saving group files (four at once) and erasing old ones. Were they one pool of as many
  // threads as cores, the splitters would hold every thread while the saves waited behind them,
  // and the search would wait for its group files.
  constexpr std::size_t kWaitingForTheDisk = 5;
  static Executor machine(CoresAvailable() + kWaitingForTheDisk);
  return machine;
}

void Executor::StartThreads() {
  try {
    threads_.reserve(wanted_);
    while (threads_.size() < wanted_) threads_.emplace_back([this] { Work(); });
  } catch (...) {
    // Those that started end at once: nothing is queued yet.
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    const std::lock_guard lock(mutex_);
    stopping_ = false;
    throw;
  }
}

void Executor::Run(std::function<void()> task) {
  if (!started_.load(std::memory_order_acquire)) {
    const std::lock_guard starting(starting_);
    if (!started_.load(std::memory_order_relaxed)) {
      StartThreads();
      started_.store(true, std::memory_order_release);
    }
  }
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  queued_.notify_one();
}

bool Executor::HasWaitingTasks() {
  const std::lock_guard lock(mutex_);
  return !queue_.empty();
}

void Executor::Work() {
  // Named, so that its threads can be told apart in a list of the process's threads.
  ::pthread_setname_np(::pthread_self(), kThreadName);
  GiveWayToTheWindow();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

struct TaskGroup::State {
  State(Executor& on, std::size_t most) : executor(on), lanes(std::max<std::size_t>(1, most)) {}

  Executor& executor;
  const std::size_t lanes;
  StopFlag stopping{false};
  std::mutex mutex;               // guards what follows
  std::condition_variable ended;  // a task in hand ended
  std::deque<Task> waiting;       // added, not started
  std::size_t turns = 0;          // turns of the group's queued on the executor or running
  std::size_t running = 0;        // tasks in hand
};

TaskGroup::TaskGroup(Executor& executor, std::size_t lanes)
    : state_(std::make_shared<State>(executor, lanes)) {}

bool TaskGroup::Add(Task task) {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  if (state.stopping) return false;
  state.waiting.push_back(std::move(task));
  if (state.turns >= state.lanes) return true;  // a turn already queued or running takes it
  ++state.turns;
  lock.unlock();
  try {
    state.executor.Run([state = state_] { RunNext(state); });
  } catch (...) {
    // Only the executor's first task can fail so, when no turn of the group's can have taken it.
    lock.lock();
    --state.turns;
    state.waiting.pop_back();
    throw;
  }
  return true;
}

void TaskGroup::RunNext(const std::shared_ptr<State>& shared) {
  State& state = *shared;
  std::unique_lock lock(state.mutex);
  while (!state.stopping && !state.waiting.empty()) {
    Task task = std::move(state.waiting.front());
    state.waiting.pop_front();
    ++state.running;
    lock.unlock();
    task(state.stopping);
    task = nullptr;  // what it holds goes before the owner hears the task ended
    lock.lock();
    --state.running;
    if (state.running == 0) state.ended.notify_all();
    if (state.stopping || state.waiting.empty()) break;
    lock.unlock();
    if (!state.executor.HasWaitingTasks()) {
      lock.lock();
      continue;
    }
    try {
      // Behind the tasks other owners queued meanwhile.
      state.executor.Run([shared] { RunNext(shared); });
      return;
    } catch (...) {
      // No room to queue the turn: this thread goes on with the group's tasks.
    }
    lock.lock();
  }
  --state.turns;
}

StopFlag& TaskGroup::Stopping() {
  return state_->stopping;
}

void TaskGroup::Stop() {
  State& state = *state_;
  std::deque<Task> dropped;
  std::unique_lock lock(state.mutex);
  state.stopping = true;
  dropped.swap(state.waiting);
  state.ended.wait(lock, [&] { return state.running == 0; });
  lock.unlock();
  // `dropped` goes here, on the owner's thread.
}

}  // namespace klonyx
