#include "app/refresh_gate.h"

#include <chrono>

namespace orvane::app {

namespace {

// How often a waiting caller looks at its own context.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);

}  // namespace

RefreshResult RefreshGate::Refresh(const Context& ctx, const Run& run) {
  std::unique_lock lock(mu_);
  // The first round that starts after now: the next one if a round is running.
  const uint64_t wanted = started_ + 1;
  for (;;) {
    if (done_ >= wanted) return *last_;
    if (!running_ && started_ < wanted) break;
    if (Status alive = ctx.Err(); !alive) return Fail(alive.error());
    finished_.wait_for(lock, kWaitSlice);
  }
  TRY(ctx.Err());
  running_ = true;
  started_ = wanted;
  lock.unlock();

  auto result = std::make_shared<const RefreshResult>(run(lifetime_.JoinedWith(ctx)));

  lock.lock();
  running_ = false;
  done_ = wanted;
  last_ = result;
  finished_.notify_all();
  return *result;
}

}  // namespace orvane::app
