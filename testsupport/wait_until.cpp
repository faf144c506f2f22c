/*
 * Polls on the calling thread, testing `done` before the deadline, so even a zero limit tries
 * once.
 */
#include "wait_until.h"

#include <thread>

namespace orvane::testing {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds poll) {
  // Monotonic, so system clock changes cannot distort the limit.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace orvane::testing
