// SPDX-License-Identifier: MIT
#pragma once

#include <pthread.h>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace klonyx {

// Lets the calling thread, a worker, give way to the thread that runs the window. With as many
// busy workers as cores, the window's thread would otherwise wait for a time slice after each of
// its pauses, tens of milliseconds; the workers lose nothing, since they get every core it leaves.
void GiveWayToTheWindow();

// A mutex for sections a few hundred instructions long that two threads enter by turns many
// thousand times a second: one that finds it held spins for a moment before it sleeps, instead of
// a sleep and a wake-up costing more than the section itself. Meets std::mutex's interface.
class BriefMutex {
 public:
  BriefMutex();
  ~BriefMutex() { pthread_mutex_destroy(&mutex_); }
  BriefMutex(const BriefMutex&) = delete;
  BriefMutex& operator=(const BriefMutex&) = delete;

  void lock();
  bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
  void unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

// The threads of a pool, which wait for work on one condition variable under one mutex of their
// owner's and end when its `stopping` flag is set. Started together; stopped together, the work
// in each one's hand done first.
class WorkerThreads {
 public:
  WorkerThreads(std::mutex& mutex, std::condition_variable& wake, bool& stopping)
      : mutex_(mutex), wake_(wake), stopping_(stopping) {}
  ~WorkerThreads() { Stop(); }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Starts `count` threads, the i-th running `work(i)`. When one cannot start, those that did are
  // stopped first and the failure is rethrown.
  void Start(std::size_t count, const std::function<void(std::size_t)>& work);
  // Sets `stopping` under the mutex, wakes every thread and joins them all.
  void Stop();
  bool Empty() const { return threads_.empty(); }

 private:
  std::mutex& mutex_;
  std::condition_variable& wake_;
  bool& stopping_;
  std::vector<std::thread> threads_;
};

}  // namespace klonyx
