// SPDX-License-Identifier: MIT
#include "window_job.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>
#include <optional>
#include <thread>

namespace klonyx {
namespace {

// Items handed over and not yet taken, at most: steps in a row count as one. Enough that the job
// seldom waits for the window, few enough that a busy window does not pile up a search's rows.
constexpr std::size_t kMostHanded = 4096;

// How often the window's thread takes what was handed over when nothing wakes it sooner: rows
// and the bar follow the job within a frame or so, and the thread does not wake for every step.
constexpr int kRoundMs = 10;

}  // namespace

void WindowJob::SetHeld(bool held) {
  {
    const std::lock_guard lock(mutex_);
    held_ = held;
    held_flag_.store(held, std::memory_order_release);
  }
  if (!held) job_may_go_.notify_all();
}

void WindowJob::WaitForRoom(std::unique_lock<std::mutex>& lock) {
  job_may_go_.wait(lock, [this] { return abandoned_ || (!held_ && handed_.size() < kMostHanded); });
}

void WindowJob::WaitIfHeld() {
  if (!held_flag_.load(std::memory_order_acquire)) return;
  std::unique_lock lock(mutex_);
  job_may_go_.wait(lock, [this] { return abandoned_ || !held_; });
}

void WindowJob::Post(std::function<void()> call) {
  std::unique_lock lock(mutex_);
  WaitForRoom(lock);
  if (abandoned_) return;
  handed_.push_back(Item{std::move(call)});
}

void WindowJob::PostStep() {
  std::unique_lock lock(mutex_);
  if (!handed_.empty() && !handed_.back().call && !held_) {
    ++handed_.back().steps;
    return;
  }
  WaitForRoom(lock);
  if (abandoned_) return;
  handed_.push_back(Item{{}, 1});
}

bool WindowJob::Ask(const std::function<bool()>& question) {
  std::unique_lock lock(mutex_);
  WaitForRoom(lock);
  if (abandoned_) return false;
  // The answer lives here: the window's thread fills it, or drops the question with everything
  // else once it takes nothing more, and this waits for one or the other.
  std::optional<bool> answer;
  handed_.push_back(Item{[this, &question, &answer] {
    const bool given = question();
    {
      const std::lock_guard answered(mutex_);
      answer = given;
    }
    job_may_go_.notify_all();
  }});
  lock.unlock();
  WakeTheWindow();
  lock.lock();
  job_may_go_.wait(lock, [&] { return answer.has_value() || abandoned_; });
  return answer.value_or(false);
}

void WindowJob::WakeTheWindow() {
  if (window_events_ != nullptr) window_events_->wakeUp();
}

void WindowJob::RunTaken(std::deque<Item>& taken, const std::function<void(std::size_t)>& step) {
  for (Item& item : taken) {
    if (item.call) {
      item.call();
    } else if (step) {
      step(item.steps);
    }
    // A long run of rows must not freeze the window; the pump skips calls that come too soon.
    pump_.ProcessMessages();
  }
}

void WindowJob::Run(const std::function<void()>& job,
                    const std::function<void(std::size_t)>& step) {
  window_events_ = QAbstractEventDispatcher::instance();
  {
    const std::lock_guard lock(mutex_);
    handed_.clear();
    ended_ = false;
    abandoned_ = false;
    failure_ = nullptr;
  }
  std::thread worker([this, &job] {
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
      failure_ = failure;
    }
    WakeTheWindow();
  });
  // Rounds at which the window's thread looks at the queue even when nothing woke it.
  QTimer round;
  QObject::connect(&round, &QTimer::timeout, [] {});
  round.start(kRoundMs);

  std::exception_ptr window_failure;
  for (;;) {
    std::deque<Item> taken;
    bool ended = false;
    {
      const std::lock_guard lock(mutex_);
      taken.swap(handed_);
      ended = ended_;
    }
    job_may_go_.notify_all();  // room again
    if (!window_failure) {
      try {
        RunTaken(taken, step);
      } catch (...) {
        // The job is not stopped halfway: it runs to its end with nothing more taken from it.
        window_failure = std::current_exception();
        {
          const std::lock_guard lock(mutex_);
          abandoned_ = true;
          handed_.clear();
        }
        job_may_go_.notify_all();
      }
    }
    if (ended) break;
    // Every window event, and a wake-up or a round, ends this wait.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  worker.join();
  if (window_failure) std::rethrow_exception(window_failure);
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace klonyx
