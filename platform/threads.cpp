// SPDX-License-Identifier: MIT
#include "threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace klonyx {

std::size_t CoresAvailable() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0)
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&cores)));
  // A machine of more cores than a cpu_set_t holds, or a kernel that does not tell.
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

void GiveWayToTheWindow() {
  // On Linux a thread id names one thread; any thread may lower its own priority. A failure
  // leaves the thread as it was, which is only slower for the window.
  constexpr int kNiceness = 5;
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNiceness);
}

BriefMutex::BriefMutex() {
  // The adaptive kind spins a while on a held mutex before it sleeps; where it cannot be had, the
  // mutex is an ordinary one, only slower.
  pthread_mutexattr_t kind;
  pthread_mutexattr_init(&kind);
  pthread_mutexattr_settype(&kind, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&mutex_, &kind);
  pthread_mutexattr_destroy(&kind);
}

void BriefMutex::lock() {
  const int error = pthread_mutex_lock(&mutex_);
  if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_mutex_lock");
}

}  // namespace klonyx
