// Waiting for something another thread or process brings about, with a limit: the one
// polling loop of the tests.
//
//   ASSERT_TRUE(WaitUntil([&] { return manager.Status(id, "go-run").Running; }));
#pragma once

#include <chrono>
#include <functional>

namespace orvane::testing {

// Calls `done` until it returns true (then true) or `limit` has passed (then false),
// sleeping `poll` between calls. The limit is generous by default: it is reached only
// when the awaited thing never happens, and sanitizer builds and Wine are slow.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30),
               std::chrono::milliseconds poll = std::chrono::milliseconds(10));

}  // namespace orvane::testing
