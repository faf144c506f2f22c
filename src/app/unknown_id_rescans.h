// How often a lookup of a project ID that the store does not know may rescan. Every
// such lookup used to rescan all roots, so a stream of made-up IDs (any page can send
// one) kept the machine busy. Now a rescan for an unknown ID runs at most once per
// change of the catalogue and at most once per minute, whichever allows it later: after
// one has run, the next waits until a minute has passed and the stored catalogue has
// changed since (by a rescan, an edit, a scan of another process); until then an
// unknown ID is simply not found.
//
// Thread-safe: every member is guarded by mu_.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "storage/catalogue.h"

namespace orvane::app {

inline constexpr std::chrono::seconds kUnknownIdRescanInterval{60};

class UnknownIdRescans {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using CatalogueNow = std::function<std::shared_ptr<const storage::Catalogue>()>;

  // clock empty: the steady clock.
  explicit UnknownIdRescans(Clock clock);

  // True when a rescan for an unknown ID may run now, and then counts it as started:
  // the first time, and afterwards when kUnknownIdRescanInterval has passed since the
  // last one started and `current()` (asked only then; null when it cannot be read)
  // differs from the catalogue that the last one left.
  bool Begin(const CatalogueNow& current);

  // The catalogue the started rescan left (null when it failed or cannot be read, which
  // counts as changed).
  void Finish(std::shared_ptr<const storage::Catalogue> after);

 private:
  const Clock clock_;
  std::mutex mu_;
  bool ran_ = false;                                  // guarded by mu_
  std::chrono::steady_clock::time_point last_start_;  // guarded by mu_
  std::weak_ptr<const storage::Catalogue> left_;      // guarded by mu_
};

}  // namespace orvane::app
