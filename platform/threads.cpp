// SPDX-License-Identifier: MIT
#include "threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <system_error>

namespace klonyx {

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
