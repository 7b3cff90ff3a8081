// SPDX-License-Identifier: MIT
#pragma once

#include <pthread.h>

#include <cstddef>

namespace klonyx {

// The cores this process may run on: those of its affinity (taskset, a container's cpuset), not
// all the machine has, so that a search held to two cores starts two splitters, not one per core
// of the machine, each then with a share of the open files and memory it could not use. At least
// one.
std::size_t CoresAvailable();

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

}  // namespace klonyx
