/*
 * Contexts form a chain in which every derived state points to its parent, so a child keeps its
 * ancestors alive while a parent knows nothing of its children. Cancelling therefore pushes
 * nothing down: it marks one state, and Err() finds the mark by climbing from the asked state
 * towards the root. Done() is Err() reduced to a bool, and Deadline() makes a similar climb to
 * collect the minimum.
 */
#include "base/context.h"

#include <atomic>

namespace orvane {

struct Context::State {
  std::shared_ptr<State> parent;
  std::shared_ptr<State> also;  // a second parent (JoinedWith)
  std::optional<Clock::time_point> deadline;
  std::atomic<bool> canceled{false};
};

Context Context::Background() {
  static const std::shared_ptr<State> root = std::make_shared<State>();
  return Context(root);
}

Context Context::WithDeadline(Clock::time_point deadline) const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->deadline = deadline;
  return Context(child);
}

Context Context::WithTimeout(Clock::duration timeout) const { return WithDeadline(Clock::now() + timeout); }

Context Context::WithCancel() const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  return Context(child);
}

Context Context::JoinedWith(const Context& other) const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->also = other.state_;
  return Context(child);
}

// Derived contexts see the flag the next time they are asked. The root is recognised by its null
// parent.
void Context::Cancel() const {
  // The shared root never ends.
  if (state_->parent != nullptr) state_->canceled.store(true);
}

namespace {

// State is a template parameter because Context::State is private and a free function could not
// name it; deduction still accepts it.
template <typename State>
Status stateErr(const State* s, std::chrono::steady_clock::time_point now) {
  for (; s != nullptr; s = s->parent.get()) {
    // Cancellation is tested before the deadline, so a state that is both reports Canceled.
    if (s->canceled.load()) return Fail("context canceled", ErrorKind::Canceled);
    if (s->deadline && now >= *s->deadline)
      return Fail("context deadline exceeded", ErrorKind::DeadlineExceeded);
    // The joined branch is searched completely before the climb goes on through parent.
    if (s->also) TRY(stateErr(s->also.get(), now));
  }
  return {};
}

template <typename State, typename TimePoint>
void earliestDeadline(const State* s, std::optional<TimePoint>& earliest) {
  for (; s != nullptr; s = s->parent.get()) {
    if (s->deadline && (!earliest || *s->deadline < *earliest)) earliest = s->deadline;
    if (s->also) earliestDeadline(s->also.get(), earliest);
  }
}

}  // namespace

Status Context::Err() const { return stateErr(state_.get(), Clock::now()); }

bool Context::Done() const { return !Err().has_value(); }

std::optional<Context::Clock::time_point> Context::Deadline() const {
  std::optional<Clock::time_point> earliest;
  earliestDeadline(state_.get(), earliest);
  return earliest;
}

}  // namespace orvane
