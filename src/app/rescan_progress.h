// How far the running rescan has come, and what the last one found, for the pages and
// the command line that show it while a rescan runs.
#pragma once

#include <cstddef>
#include <mutex>

namespace orvane::app {

struct RescanProgress {
  bool running = false;
  size_t done = 0;   // records built so far, in record order
  size_t total = 0;  // projects this rescan builds; 0 while the roots are still walked
  // The last finished rescan could not start git for a repository it inspected.
  bool git_missing = false;
};

// Thread-safe: the rescan writes, any number of readers look.
class RescanTracker {
 public:
  // A rescan starts: nothing is known yet about its size.
  void Begin();
  // The walk is over and total projects will be built.
  void SetTotal(size_t total);
  // One more record is built.
  void Advance();
  // The rescan ended (also on failure); git_missing tells whether git could not be
  // started for some repository.
  void End(bool git_missing);

  RescanProgress Read() const;

 private:
  mutable std::mutex mu_;
  RescanProgress now_;  // guarded by mu_
};

}  // namespace orvane::app
