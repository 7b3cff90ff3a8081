// SPDX-License-Identifier: MIT
// Two shares of one job on the executor, on real threads.
#include "platform/fork_join.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

using namespace klonyx;

namespace {

using std::chrono::milliseconds;

// Something one thread waits for until another tells it.
struct Signal {
  std::mutex mutex;
  std::condition_variable changed;
  bool given = false;

  void Give() {
    {
      const std::lock_guard lock(mutex);
      given = true;
    }
    changed.notify_all();
  }
  // False when it did not come within a long while: the test fails instead of hanging.
  bool Wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [this] { return given; });
  }
};

// Waits until the flag is raised, at most a long while.
bool SeesStop(const StopFlag& stop) {
  for (int tries = 0; tries < 5000 && !stop.load(); ++tries)
    std::this_thread::sleep_for(milliseconds(1));
  return stop.load();
}

}  // namespace

// A share no thread started by the time the own share ended is run by the caller, on its own
// thread: the executor's only thread is busy, and would never start it while the caller waits.
TEST(ForkJoin, ShareNotStartedIsTakenBackAndRunHere) {
  Signal release;  // before the executor: its threads still touch them as it ends
  Signal busy;
  Executor executor(2);
  // Both threads held, so the share stays queued.
  for (int held = 0; held < 2; ++held) {
    executor.Run([&] {
      busy.Give();
      release.Wait();
    });
  }
  ASSERT_TRUE(busy.Wait());
  std::thread::id ran_on;
  bool own_ran = false;
  int waits = 0;
  ForkJoin(
      executor, [&](const StopFlag&) { ran_on = std::this_thread::get_id(); },
      [&](const StopFlag&) { own_ran = true; },
      [&] {
        // Waiting for it instead would wait for ever: the test lets the threads go after a while.
        if (++waits == 2000) release.Give();
      },
      milliseconds(1));
  release.Give();
  EXPECT_EQ(waits, 0);
  EXPECT_TRUE(own_ran);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// A share a thread has started is waited for to its end, while the caller passes its hold points;
// the two ran at once.
TEST(ForkJoin, ShareStartedIsWaitedForPassingHoldPoints) {
  Signal started;
  Signal may_end;
  Executor executor(2);
  std::thread::id ran_on;
  bool ended = false;
  int waits = 0;
  ForkJoin(
      executor,
      [&](const StopFlag&) {
        ran_on = std::this_thread::get_id();
        started.Give();
        may_end.Wait();
        ended = true;
      },
      [&](const StopFlag&) {
        // The own share ends only once the other runs: it is not taken back.
        ASSERT_TRUE(started.Wait());
      },
      [&] {
        if (++waits == 3) may_end.Give();
      },
      milliseconds(1));
  EXPECT_TRUE(ended);
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_GE(waits, 3);
}

// A failure of either share, or of a hold point while waiting, raises the flag the other share
// sees, and comes back once both ended; a later failure of the other does not replace it.
TEST(ForkJoin, FailureOfEitherSideStopsTheOtherAndIsRethrown) {
  enum class Fails { kForked, kHere, kBoth, kHoldPoint };
  for (const Fails fails : {Fails::kForked, Fails::kHere, Fails::kBoth, Fails::kHoldPoint}) {
    SCOPED_TRACE(static_cast<int>(fails));
    Signal forked_started;
    Executor executor(2);
    std::atomic<bool> forked_saw_stop{false};
    std::atomic<bool> here_saw_stop{false};
    std::atomic<bool> forked_ended{false};
    const auto forked = [&](const StopFlag& stop) {
      forked_started.Give();
      if (fails == Fails::kForked || fails == Fails::kBoth) {
        // Later than the own share's failure in kBoth: the own share's comes back.
        if (fails == Fails::kBoth) SeesStop(stop);
        throw std::runtime_error("forked");
      }
      forked_saw_stop = SeesStop(stop);
      forked_ended = true;
    };
    const auto here = [&](const StopFlag& stop) {
      ASSERT_TRUE(forked_started.Wait());
      if (fails == Fails::kHere || fails == Fails::kBoth) throw std::runtime_error("here");
      if (fails == Fails::kForked) here_saw_stop = SeesStop(stop);
    };
    int hold_points = 0;
    const auto while_waiting = [&] {
      if (fails == Fails::kHoldPoint && ++hold_points == 1) throw std::runtime_error("hold point");
    };
    std::string failure;
    try {
      ForkJoin(executor, forked, here, while_waiting, milliseconds(1));
    } catch (const std::runtime_error& error) {
      failure = error.what();
    }
    switch (fails) {
      case Fails::kForked:
        EXPECT_EQ(failure, "forked");
        EXPECT_TRUE(here_saw_stop);
        break;
      case Fails::kHere:
      case Fails::kBoth:
        EXPECT_EQ(failure, "here");
        if (fails == Fails::kHere) {
          EXPECT_TRUE(forked_saw_stop);
        }
        break;
      case Fails::kHoldPoint:
        EXPECT_EQ(failure, "hold point");
        EXPECT_TRUE(forked_saw_stop);
        EXPECT_EQ(hold_points, 1);  // none passed once the work is stopped
        break;
    }
    // Rethrown only once both ended.
    if (fails == Fails::kHere || fails == Fails::kHoldPoint) {
      EXPECT_TRUE(forked_ended);
    }
  }
}

// Where the own share fails before a thread starts the other, the other is not run at all.
TEST(ForkJoin, ShareNotStartedIsDroppedWhenTheOwnShareFails) {
  Signal release;  // before the executor: its threads still touch them as it ends
  Signal busy;
  Executor executor(2);
  for (int held = 0; held < 2; ++held) {
    executor.Run([&] {
      busy.Give();
      release.Wait();
    });
  }
  ASSERT_TRUE(busy.Wait());
  bool forked_ran = false;
  EXPECT_THROW(ForkJoin(
                   executor, [&](const StopFlag&) { forked_ran = true; },
                   [](const StopFlag&) { throw std::runtime_error("here"); }),
               std::runtime_error);
  release.Give();
  EXPECT_FALSE(forked_ran);
}

// With one thread both shares run on the caller's, its own first: the other may wait for what it
// tells, which would never come were the other run first.
TEST(ForkJoin, OneThreadRunsBothHereTheOwnFirst) {
  Executor executor(1);
  std::string order;
  std::thread::id ran_on;
  ForkJoin(
      executor,
      [&](const StopFlag&) {
        order += "forked";
        ran_on = std::this_thread::get_id();
      },
      [&](const StopFlag&) { order += "here,"; });
  EXPECT_EQ(order, "here,forked");
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}
