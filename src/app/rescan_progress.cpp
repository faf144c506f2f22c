/*
 * Keeps a rescan's progress under one mutex, so that a reader gets a matching set of counters.
 */
#include "app/rescan_progress.h"

namespace orvane::app {

void RescanTracker::Begin() {
  std::lock_guard lock(mu_);
  // git_missing stays as the last End left it, until this rescan ends too.
  now_.running = true;
  now_.done = 0;
  now_.total = 0;
}

void RescanTracker::SetTotal(size_t total) {
  std::lock_guard lock(mu_);
  now_.total = total;
}

void RescanTracker::Advance() {
  std::lock_guard lock(mu_);
  ++now_.done;
}

void RescanTracker::End(bool git_missing) {
  std::lock_guard lock(mu_);
  now_.running = false;
  now_.git_missing = git_missing;
}

RescanProgress RescanTracker::Read() const {
  std::lock_guard lock(mu_);
  return now_;
}

}  // namespace orvane::app
