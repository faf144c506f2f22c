#include "app/refresh_gate.h"

#include <gtest/gtest.h>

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

// A rescan stand-in that counts its rounds, notes whether two ever overlap, and can be
// held inside a round until the test lets it go.
struct Rounds {
  std::mutex mu;
  std::condition_variable changed;
  int started = 0;          // guarded by mu
  bool held = false;        // guarded by mu: a round waits while this is true
  bool inside = false;      // guarded by mu
  bool overlapped = false;  // guarded by mu

  RefreshGate::Run Run() {
    return [this](const Context& run_ctx) -> RefreshResult {
      int round;
      {
        std::unique_lock lock(mu);
        if (inside) overlapped = true;
        inside = true;
        round = ++started;
        changed.notify_all();
        changed.wait(lock, [&] { return !held || run_ctx.Done(); });
        inside = false;
      }
      TRY(run_ctx.Err());
      project::Project p;
      p.Name = "round " + std::to_string(round);
      return std::vector<project::Project>{p};
    };
  }
  int Started() {
    std::lock_guard lock(mu);
    return started;
  }
  void WaitStarted(int n) {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return started >= n; });
  }
  void Release() {
    std::lock_guard lock(mu);
    held = false;
    changed.notify_all();
  }
};

int roundOf(const RefreshResult& r) {
  EXPECT_TRUE(r.has_value()) << r.error().Message();
  if (!r.has_value() || r->size() != 1) return -1;
  return std::stoi((*r)[0].Name.substr(6));
}

TEST(RefreshGateTest, CallersArrivingDuringARoundShareOneLaterRound) {
  RefreshGate gate(Context::Background().WithCancel());
  Rounds rounds;
  rounds.held = true;
  std::thread first([&] { EXPECT_EQ(roundOf(gate.Refresh(Context::Background(), rounds.Run())), 1); });
  rounds.WaitStarted(1);

  constexpr int kCallers = 12;
  std::atomic<int> entered{0};
  std::vector<int> got(kCallers, 0);
  std::vector<int> started_before(kCallers, 0);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      started_before[i] = rounds.Started();
      ++entered;
      got[i] = roundOf(gate.Refresh(Context::Background(), rounds.Run()));
    });
  }
  while (entered < kCallers) std::this_thread::sleep_for(1ms);
  // Give the callers time to reach their wait; the assertions below hold either way,
  // only the sharing one needs two callers to have been waiting together.
  std::this_thread::sleep_for(200ms);
  rounds.Release();
  first.join();
  for (auto& t : callers) t.join();

  EXPECT_FALSE(rounds.overlapped);
  for (int i = 0; i < kCallers; ++i) {
    // Each answer comes from a round that started after the caller asked.
    EXPECT_GT(got[i], started_before[i]) << "caller " << i;
  }
  EXPECT_LT(rounds.Started(), 1 + kCallers);
}

TEST(RefreshGateTest, AWaitingCallerStopsWithItsContextAndTheRoundGoesOn) {
  RefreshGate gate(Context::Background().WithCancel());
  Rounds rounds;
  rounds.held = true;
  RefreshResult first_result = std::vector<project::Project>{};
  std::thread first([&] { first_result = gate.Refresh(Context::Background(), rounds.Run()); });
  rounds.WaitStarted(1);

  Context impatient = Context::Background().WithCancel();
  RefreshResult waited = std::vector<project::Project>{};
  std::thread second([&] { waited = gate.Refresh(impatient, rounds.Run()); });
  impatient.Cancel();
  second.join();
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error().Message(), "context canceled");

  rounds.Release();
  first.join();
  EXPECT_EQ(roundOf(first_result), 1);
  // The gate is free again: the next caller starts the next round.
  EXPECT_EQ(roundOf(gate.Refresh(Context::Background(), rounds.Run())), 2);
  EXPECT_FALSE(rounds.overlapped);
}

TEST(RefreshGateTest, CancelEndsTheRunningRoundAndEveryLaterOne) {
  RefreshGate gate(Context::Background().WithCancel());
  Rounds rounds;
  rounds.held = true;
  RefreshResult result = std::vector<project::Project>{};
  std::thread first([&] { result = gate.Refresh(Context::Background(), rounds.Run()); });
  rounds.WaitStarted(1);
  gate.Cancel();
  {
    // The held round waits on its context, which no notification wakes: nudge it.
    std::lock_guard lock(rounds.mu);
    rounds.changed.notify_all();
  }
  first.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Message(), "context canceled");

  auto later = gate.Refresh(Context::Background(), rounds.Run());
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().Message(), "context canceled");
}

}  // namespace
}  // namespace orvane::app
