// SPDX-License-Identifier: MIT
#include "platform/work_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace klonyx;

namespace {

// What a queue's work saw, and a gate that holds the work at an item until it is opened.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> done;
  std::vector<std::thread::id> threads;
  int held_at = -1;  // the work waits at this item until `open`
  bool open = false;
  bool waiting = false;

  void Do(int item) {
    std::unique_lock lock(mutex);
    if (item == held_at) {
      waiting = true;
      changed.notify_all();
      changed.wait(lock, [this] { return open; });
    }
    done.push_back(item);
    threads.push_back(std::this_thread::get_id());
    changed.notify_all();
  }
  void WaitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return done.size() >= count; });
  }
};

TEST(WorkQueue, DoesItemsInTheirOrderOnOneThreadOfItsOwn) {
  Recorder recorder;
  WorkQueue<int> queue([&recorder](int& item) { recorder.Do(item); });
  for (int item = 0; item < 100; ++item) queue.Push(int{item});
  recorder.WaitFor(100);
  EXPECT_TRUE(queue.Stop().empty());

  std::vector<int> expected;
  for (int item = 0; item < 100; ++item) expected.push_back(item);
  EXPECT_EQ(recorder.done, expected);
  for (const std::thread::id thread : recorder.threads) {
    EXPECT_EQ(thread, recorder.threads.front());
  }
  EXPECT_NE(recorder.threads.front(), std::this_thread::get_id());
}

// Stop lets the item in hand finish and hands back, in order, the items the thread did not take:
// none is lost, none done twice.
TEST(WorkQueue, StopFinishesTheItemInHandAndHandsBackTheRest) {
  Recorder recorder;
  recorder.held_at = 1;
  WorkQueue<int> queue([&recorder](int& item) { recorder.Do(item); });
  for (int item = 0; item < 5; ++item) queue.Push(int{item});
  {
    std::unique_lock lock(recorder.mutex);
    recorder.changed.wait(lock, [&] { return recorder.waiting; });
  }
  std::deque<int> left;
  std::thread stopper([&] { left = queue.Stop(); });
  // Item 1 is held at the gate while Stop waits for it; once Stop has said so, no further item
  // is started (the pause only makes that the usual case, nothing below depends on it).
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    const std::lock_guard lock(recorder.mutex);
    recorder.open = true;
  }
  recorder.changed.notify_all();
  stopper.join();

  ASSERT_GE(recorder.done.size(), 2u);
  std::vector<int> all = recorder.done;
  all.insert(all.end(), left.begin(), left.end());
  EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(WorkQueue, StoppedBeforeAnyItemStartsNoThreadAndHandsBackNothing) {
  int calls = 0;
  WorkQueue<int> queue([&calls](int&) { ++calls; });
  EXPECT_TRUE(queue.Stop().empty());
  EXPECT_EQ(calls, 0);
}

}  // namespace
