#include "app/unknown_id_rescans.h"

#include <utility>

namespace orvane::app {

UnknownIdRescans::UnknownIdRescans(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

bool UnknownIdRescans::Begin(const CatalogueNow& current) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = clock_();
  if (ran_) {
    if (now - last_start_ < kUnknownIdRescanInterval) return false;
    // The catalogue cache hands out one value until the database changes, so the same
    // value means no change. A value that nobody holds any more was replaced.
    std::shared_ptr<const storage::Catalogue> seen = left_.lock();
    if (seen != nullptr && seen == current()) return false;
  }
  ran_ = true;
  last_start_ = now;
  left_.reset();
  return true;
}

void UnknownIdRescans::Finish(std::shared_ptr<const storage::Catalogue> after) {
  std::lock_guard<std::mutex> lock(mu_);
  left_ = std::move(after);
}

}  // namespace orvane::app
