// SPDX-License-Identifier: MIT
#include "fork_join.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace klonyx {

namespace {

// What the caller and the task that may run `forked` share. The task holds it too: taken back, it
// stays queued and finds the work claimed after the caller returned.
struct Fork {
  const std::function<void(const StopFlag&)>* forked = nullptr;  // the caller's, while it waits
  StopFlag stop{false};
  std::mutex mutex;                  // guards what follows
  std::condition_variable ended_cv;  // `forked` ended on the executor
  bool claimed = false;              // a thread, or the caller, runs `forked`
  bool ended = false;                // `forked` ended on the executor
  std::exception_ptr failure;        // the first

  // Runs `work`; a failure is noted, when first, and stops the other side.
  void Run(const std::function<void(const StopFlag&)>& work) {
    try {
      work(stop);
    } catch (...) {
      Fail(std::current_exception());
    }
  }
  void Fail(std::exception_ptr what) {
    const std::lock_guard lock(mutex);
    if (!failure) failure = std::move(what);
    stop.store(true, std::memory_order_release);
  }
  // Whether the caller claims `forked` now: no thread has started it.
  bool Claim() {
    const std::lock_guard lock(mutex);
    if (claimed) return false;
    claimed = true;
    return true;
  }
};

}  // namespace

void ForkJoin(Executor& executor, const std::function<void(const StopFlag&)>& forked,
              const std::function<void(const StopFlag&)>& here,
              const std::function<void()>& while_waiting, std::chrono::milliseconds patience) {
  const auto fork = std::make_shared<Fork>();
  fork->forked = &forked;
  if (executor.Threads() > 1) {
    try {
      executor.Run([fork] {
        if (!fork->Claim()) return;  // taken back
        fork->Run(*fork->forked);
        {
          const std::lock_guard lock(fork->mutex);
          fork->ended = true;
        }
        fork->ended_cv.notify_all();
      });
    } catch (...) {
      // The executor's threads could not start, nothing queued: both run here.
    }
  }
  fork->Run(here);
  if (fork->Claim()) {
    if (!fork->stop.load(std::memory_order_acquire)) fork->Run(forked);
  } else {
    std::unique_lock lock(fork->mutex);
    while (!fork->ended_cv.wait_for(lock, patience, [&] { return fork->ended; })) {
      if (!while_waiting || fork->stop.load(std::memory_order_relaxed)) continue;
      lock.unlock();
      try {
        while_waiting();
      } catch (...) {
        fork->Fail(std::current_exception());
      }
      lock.lock();
    }
  }
  // Taken out under the lock, the failure is the caller's alone: the task lets go of the fork
  // whenever its thread gets to it, and must not be the one to free what the caller handles.
  std::exception_ptr failure;
  {
    const std::lock_guard lock(fork->mutex);
    failure = std::move(fork->failure);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace klonyx
