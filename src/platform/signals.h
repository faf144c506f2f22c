// The stop signals (Ctrl+C's SIGINT, and the SIGTERM that service managers send) as an
// event a program can wait for on a thread. On Windows the console's control events
// (Ctrl+C, Ctrl+Break, closing the console window, logoff and shutdown) take their
// place: a console control handler passes them to the watcher thread.
#pragma once

#include <functional>
#include <memory>

#include "base/error.h"

namespace orvane::platform {

// While an InterruptWatch lives, SIGINT and SIGTERM no longer end the process: they are
// blocked in the registering thread (and so in every thread started afterwards) and a
// watcher thread calls on_interrupt once per delivered signal. Destroying the watch stops
// the watcher and restores the previous signal mask of the registering thread.
class InterruptWatch {
 public:
  // Registers for SIGINT and SIGTERM. Call it before starting the threads that must not receive
  // the signal. Fails with "watch interrupt: %w" when the signal cannot be routed.
  [[nodiscard]] static Result<std::unique_ptr<InterruptWatch>> Start(std::function<void()> on_interrupt);

  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  struct State;
  explicit InterruptWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orvane::platform
