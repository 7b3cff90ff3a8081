// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

#include "platform/qt/message_pump.h"

class QAbstractEventDispatcher;

namespace klonyx {

// Runs a long command on a thread of its own while the window's thread waits for it in one place
// that lets window events run, and there takes what the command hands over, in the order it was
// handed: calls to run on the window's thread, progress steps, answers to questions about the
// window, and at the end the exception that ended it. Nothing the command hands over runs in any
// other event loop, so a modal box opened meanwhile sees nothing move behind it.
class WindowJob {
 public:
  WindowJob() = default;
  WindowJob(const WindowJob&) = delete;
  WindowJob& operator=(const WindowJob&) = delete;

  // On the window's thread: runs `job` on a new thread and returns once it has ended and all it
  // handed over has run; `step` runs on the window's thread for each run of steps handed over in
  // a row, given how many they are. An
  // exception that left `job` is thrown here, after everything handed over before it; so is one
  // thrown by a call handed over, once the job has ended (what it hands over later is dropped).
  // Throws std::system_error, running nothing, when no thread can be started.
  void Run(const std::function<void()>& job, const std::function<void(std::size_t)>& step = {});

  // On the window's thread: while held, the job waits at its next hold point, hand-over or
  // question. A job not running when it is held waits from its start.
  void SetHeld(bool held);

  // On the job's thread: `call` runs on the window's thread after everything handed over before.
  void Post(std::function<void()> call);
  // On the job's thread: one step of its progress.
  void PostStep();
  // On the job's thread: the answer `question` gives on the window's thread, asked after
  // everything handed over before has run; false once the window has stopped taking.
  bool Ask(const std::function<bool()>& question);
  // On the job's thread: returns at once, or once the job is no longer held.
  void WaitIfHeld();

 private:
  struct Item {
    std::function<void()> call;  // none: `steps` steps
    std::size_t steps = 0;
  };

  // Waits, with mutex_ held, until the job may hand something over: not held, room in the queue.
  void WaitForRoom(std::unique_lock<std::mutex>& lock);
  // Runs what the window's thread took, letting events run when that takes long.
  void RunTaken(std::deque<Item>& taken, const std::function<void(std::size_t)>& step);
  // Makes the window's thread look at the queue now, not at its next round.
  void WakeTheWindow();

  std::mutex mutex_;
  std::condition_variable job_may_go_;  // released, room in the queue, an answer
  std::deque<Item> handed_;
  bool held_ = false;
  std::atomic<bool> held_flag_{false};  // held_, for a look that costs no lock
  bool ended_ = false;
  bool abandoned_ = false;  // the window's thread takes nothing more: hand-overs are dropped
  std::exception_ptr failure_;
  QAbstractEventDispatcher* window_events_ = nullptr;
  MessagePump pump_;
};

}  // namespace klonyx
