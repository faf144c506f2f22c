// The live catalogue: while `orvane serve` runs with a database, every project of the
// catalogue is watched for changes that can alter its record, and after a short quiet
// period the changed projects are inspected again and stored exactly as a rescan
// would store them (Service::RefreshChanged). New projects under a root appear, and
// removed ones are pruned, in the same way.
//
// Where the platform's watch budget (the per-user inotify limit on Linux, never
// raised here) runs out, a project is watched partly (its git metadata and the
// folders that fit) or not at all, and is then also inspected again on a timer. The
// report says which projects are watched fully, partly or on a timer, and why.
//
// Threads: one thread reads the watch events and owns the platform watcher; each
// update runs on a thread of its own, one at a time. Every public call is thread-safe.
// The destructor stops both and waits for them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/service.h"
#include "base/error.h"
#include "config/config.h"
#include "storage/store.h"

namespace orvane::watch {

enum class Coverage { Full, Partial, Timer };

// "vollständig", "teilweise", "Zeitgeber": how the operations page names a coverage.
std::string_view CoverageLabel(Coverage coverage);

struct ProjectCoverage {
  std::string path;
  Coverage coverage = Coverage::Full;
  std::string reason;  // empty for Full; otherwise why, in the pages' language
  size_t watches = 0;  // folders under watch for this project
};

struct WatchReport {
  bool running = false;
  size_t budget = 0;                      // watches this program allows itself; 0: no such limit
  size_t used = 0;                        // watches held now, structure folders included
  size_t structure_folders = 0;           // roots and folders where projects may appear
  std::vector<ProjectCoverage> projects;  // by path
  uint64_t updates = 0;                   // live updates run
  uint64_t inspections = 0;               // projects inspected by them
};

struct LiveOptions {
  // How long a project must stay quiet after a change before it is inspected.
  std::chrono::milliseconds quiet{400};
  // The longest a project that keeps changing waits for its inspection.
  std::chrono::milliseconds longest_wait{5000};
  // How often projects that are not fully watched are inspected again.
  std::chrono::milliseconds timer_period{30000};
  // Watches this program may hold; 0 means half of what the system allows the user,
  // leaving the rest to editors and other tools.
  size_t watch_budget = 0;
  // Called on the update thread after each update that stored a change.
  std::function<void(const app::LiveUpdate&)> on_update;
};

class LiveCatalogue {
 public:
  // Starts watching the projects stored now and the structure folders of the roots.
  // Fails with the watcher's or the store's error.
  [[nodiscard]] static Result<std::unique_ptr<LiveCatalogue>> Start(app::Service service,
                                                                    storage::Store store,
                                                                    const config::Config& cfg,
                                                                    LiveOptions options = {});
  ~LiveCatalogue();
  LiveCatalogue(const LiveCatalogue&) = delete;
  LiveCatalogue& operator=(const LiveCatalogue&) = delete;

  WatchReport Report() const;
  // True when no change waits for its inspection and no update runs.
  bool Idle() const;
  // Counts the stored updates; pages compare it to see whether anything changed.
  uint64_t Version() const;

  struct State;

 private:
  explicit LiveCatalogue(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace orvane::watch
