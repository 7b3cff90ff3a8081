// SPDX-License-Identifier: MIT
#include "threads.h"

#include <sys/resource.h>
#include <unistd.h>

namespace klonyx {

void GiveWayToTheWindow() {
  // On Linux a thread id names one thread; any thread may lower its own priority. A failure
  // leaves the thread as it was, which is only slower for the window.
  constexpr int kNiceness = 5;
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNiceness);
}

void WorkerThreads::Start(std::size_t count, const std::function<void(std::size_t)>& work) {
  try {
    threads_.reserve(threads_.size() + count);
    for (std::size_t at = 0; at < count; ++at) threads_.emplace_back([work, at] { work(at); });
  } catch (...) {
    Stop();
    throw;
  }
}

void WorkerThreads::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace klonyx
