/*
 * Checks RunOrdered through callbacks that record what they observe: delivery order, calling
 * thread, overlap of work and how early a delivery comes. The callbacks capture locals by
 * reference, which works because RunOrdered joins its threads before it returns. Some tests use
 * sleeps to make an interleaving likely, while the early-delivery test makes one item wait for the
 * other.
 */
#include "app/ordered_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::app {
namespace {

using namespace std::chrono_literals;

TEST(RunOrderedTest, DeliversInInputOrderWhenLaterWorkFinishesFirst) {
  constexpr size_t kCount = 24;
  std::vector<size_t> results(kCount, 0);
  std::vector<size_t> delivered;
  // The workers start with items 0 to 5, which sleep 24 down to 19 ms, so item 5 tends to finish
  // first yet must be delivered after the other five.
  RunOrdered(
      kCount, 6,
      [&](size_t i) {
        // Early items take longest, so they finish last.
        std::this_thread::sleep_for(std::chrono::milliseconds(kCount - i));
        // Each call writes only its own element of a vector sized beforehand, so no lock is
        // needed.
        results[i] = i * i;
      },
      [&](size_t i) {
        EXPECT_EQ(results[i], i * i);  // the work of i is visible to its delivery
        delivered.push_back(i);
      });
  std::vector<size_t> expected(kCount);
  for (size_t i = 0; i < kCount; ++i) expected[i] = i;
  EXPECT_EQ(delivered, expected);
}

TEST(RunOrderedTest, OneWorkerAlternatesWorkAndDeliveryOnTheCallingThread) {
  std::vector<std::string> trace;
  const auto caller = std::this_thread::get_id();
  RunOrdered(
      3, 1,
      [&](size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        trace.push_back("work " + std::to_string(i));
      },
      [&](size_t i) { trace.push_back("deliver " + std::to_string(i)); });
  EXPECT_EQ(trace,
            (std::vector<std::string>{"work 0", "deliver 0", "work 1", "deliver 1", "work 2", "deliver 2"}));
}

TEST(RunOrderedTest, NothingToDoCallsNothing) {
  int calls = 0;
  // The worker count is capped at the item count, here 0, so the sequential branch runs with no
  // iterations.
  RunOrdered(
      0, 4, [&](size_t) { ++calls; }, [&](size_t) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(RunOrderedTest, NeverRunsMoreWorkAtOnceThanWorkers) {
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  RunOrdered(
      40, 3,
      [&](size_t) {
        const int now = ++running;
        int seen = peak.load();
        // Raises peak to now unless it is already as high. A failed exchange reloads seen: with
        // now 2 and another thread storing 3 first, seen becomes 3 and the loop ends.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(2ms);
        --running;
      },
      [](size_t) {});
  EXPECT_LE(peak.load(), 3);
  EXPECT_GE(peak.load(), 2);  // the work really overlapped
}

TEST(RunOrderedTest, DeliversAnItemAsSoonAsItAndAllBeforeItAreDone) {
  // Item 1 only finishes after item 0 was delivered: a pool that waited for all work
  // before delivering would never get there (the wait gives up after 10 seconds).
  std::mutex mu;
  std::condition_variable cv;
  bool first_delivered = false;
  bool second_saw_delivery = false;
  // Two workers are essential: with one, item 0 would be delivered before work on item 1 began,
  // and the test would prove nothing.
  RunOrdered(
      2, 2,
      [&](size_t i) {
        if (i != 1) return;
        std::unique_lock<std::mutex> lock(mu);
        // Returns the predicate's value, so a delivery made before the wait began also counts.
        second_saw_delivery = cv.wait_for(lock, 10s, [&] { return first_delivered; });
      },
      [&](size_t i) {
        if (i != 0) return;
        std::lock_guard<std::mutex> lock(mu);
        first_delivered = true;
        cv.notify_all();
      });
  EXPECT_TRUE(second_saw_delivery);
}

TEST(DefaultInspectWorkersTest, IsAtLeastTwo) { EXPECT_GE(DefaultInspectWorkers(), 2u); }

}  // namespace
}  // namespace orvane::app
