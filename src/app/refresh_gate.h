// Coalescing of rescans: however many callers ask for a rescan at once, at most one
// runs and at most one more is waiting to run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "project/model.h"

namespace orvane::app {

using RefreshResult = Result<std::vector<project::Project>>;

// A caller that arrives while no rescan runs starts one. A caller that arrives while
// one runs does not take that one's result, which may predate the caller's change on
// disk; it waits for the next rescan, which starts when the running one ends and is
// shared by every caller that arrived meanwhile. So each answer is what a rescan that
// started after the request gives.
//
// Thread-safe: every member is guarded by mu_.
class RefreshGate {
 public:
  using Run = std::function<RefreshResult(const Context& run_ctx)>;

  // lifetime ends every run (the server's shutdown); a run is shared, so it also
  // answers to the context of the caller that started it, and to no other caller's.
  explicit RefreshGate(Context lifetime) : lifetime_(std::move(lifetime)) {}

  // The result of a rescan that started after this call, run by `run` on this thread
  // or on the thread of another caller. A caller whose ctx ends while it waits gets
  // ctx's error; the rescan it waited for goes on for the others.
  RefreshResult Refresh(const Context& ctx, const Run& run);

  // Ends the running rescan and every later one (shutdown).
  void Cancel() { lifetime_.Cancel(); }

 private:
  Context lifetime_;
  std::mutex mu_;
  std::condition_variable finished_;
  bool running_ = false;                       // guarded by mu_
  uint64_t started_ = 0;                       // rounds started, guarded by mu_
  uint64_t done_ = 0;                          // rounds finished, guarded by mu_
  std::shared_ptr<const RefreshResult> last_;  // result of round done_, guarded by mu_
};

}  // namespace orvane::app
