/*
 * Checks that a live InterruptWatch turns SIGINT into a callback, and that destroying it restores
 * the signal mask without a long wait.
 */
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvane::platform {
namespace {

TEST(InterruptWatchTest, DeliversInterruptToCallbackInsteadOfEndingProcess) {
  std::atomic<int> calls{0};
  {
    auto watch = InterruptWatch::Start([&] { calls++; });
    ASSERT_TRUE(watch.has_value()) << watch.error().Message();
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    // The signal is handled asynchronously, so the count is polled for up to 200 steps of 10 ms,
    // about two seconds.
    for (int i = 0; i < 200 && calls.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(calls.load(), 1);
  }
  // After release the previous mask is back: SIGINT is not blocked in this thread.
  sigset_t current;
  // With a null new set the first argument is ignored and the mask is only read.
  pthread_sigmask(SIG_SETMASK, nullptr, &current);
  EXPECT_FALSE(sigismember(&current, SIGINT));
}

TEST(InterruptWatchTest, ReleaseWithoutInterruptReturnsPromptly) {
  auto start = std::chrono::steady_clock::now();
  {
    auto watch = InterruptWatch::Start([] {});
    ASSERT_TRUE(watch.has_value());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace orvane::platform
