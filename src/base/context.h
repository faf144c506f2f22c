// Cancellation context, taken first by every store operation and git call.
//
// A Context is a cheap shared handle. Derived contexts end when their own deadline
// passes, when they are cancelled, or when their parent ends. Background() never ends.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "base/error.h"

namespace orvane {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The root context: no deadline, never cancelled.
  static Context Background();

  // A child that also ends at `deadline` / after `timeout`.
  Context WithDeadline(Clock::time_point deadline) const;
  Context WithTimeout(Clock::duration timeout) const;
  // A child that ends when Cancel() is called on it (or on any copy of it).
  Context WithCancel() const;
  // A child that also ends when `other` ends: work shared by several callers runs
  // under the owner's lifetime joined with the caller's.
  Context JoinedWith(const Context& other) const;

  // Ends this context and every context derived from it.
  void Cancel() const;

  bool Done() const;
  // Success while the context is alive; otherwise "context canceled" (Canceled) or
  // "context deadline exceeded" (DeadlineExceeded).
  [[nodiscard]] Status Err() const;
  // The earliest deadline of this context and its ancestors, if any.
  std::optional<Clock::time_point> Deadline() const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace orvane
