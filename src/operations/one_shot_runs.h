// The owner of the one-shot action runs ("go-test", "go-build") started from the web
// pages. Each run goes on in a background task of its own and leaves its outcome as
// events; none outlives the server: Shutdown ends the process group of every run still
// going (as the process manager ends its services) and waits for the tasks, so their
// closing events are written before the store is closed.
//
// Events, through the recorder the owner is built with (level, message):
//   "info"   "<project name>: Aktion <kind> gestartet"      when a run starts
//   "info"   "<project name>: Aktion <kind> abgeschlossen"  when it succeeded (output dropped)
//   "error"  "<project name>: <kind> fehlgeschlagen: <error>\n<output>"
//                                                           when it failed, also when it
//                                                           was ended by Shutdown
// The output is the run's last 65536 bytes; when earlier bytes were dropped, it starts
// with the line "[Frühere Ausgabe verworfen: <n> Bytes]", so the event list says so.
//
// At most kMaxOneShotRuns runs go on at once: each is a whole build or test run, and a
// few of them already take every core of the machine.
//
// Thread-safety: Start, Running and Shutdown may be called from any thread; one lock
// guards the list of tasks. The recorder is called from the task threads (and from
// Start) and must be safe to call concurrently.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.h"
#include "base/error.h"

namespace orvane::operations {

// How many one-shot runs may go on at once, unless the owner is built with another bound.
inline constexpr size_t kMaxOneShotRuns = 4;

// Writes one event; its outcome is of no interest to the runs.
using EventRecorder = std::function<void(std::string_view level, std::string_view message)>;

class OneShotRuns {
 public:
  explicit OneShotRuns(EventRecorder record, size_t max_running = kMaxOneShotRuns);
  // Shutdown().
  ~OneShotRuns();
  OneShotRuns(const OneShotRuns&) = delete;
  OneShotRuns& operator=(const OneShotRuns&) = delete;

  // Records the "gestartet" event and runs kind's command once in project_dir on a new
  // background task, with the time limit of RunAction; returns without waiting. Up to
  // max_running runs may go on at once, also of one kind for one project. Fails, with no
  // event and nothing started, with "unsupported action kind %q", "action %q cannot be
  // run once" (the long-running kind), "too many one-shot runs at once (at most <n>)"
  // (kind Conflict) or "server is shutting down" after Shutdown; and
  // with "start <kind>: <cause>" when no task can be made (the start and this failure
  // are then recorded).
  [[nodiscard]] Status Start(std::string_view project_name, std::string_view project_dir,
                             std::string_view kind);

  // The number of runs whose task has not finished yet.
  size_t Running() const;

  // Refuses new runs, kills the process group of every run still going and waits until
  // every task has written its closing event and ended. Safe to call more than once.
  void Shutdown();

 private:
  struct task {
    std::thread thread;
    bool finished = false;  // guarded by mu_; the thread then only has to return
  };

  // Joins the tasks that have finished. Called with mu_ held.
  void reapFinished();

  const EventRecorder record_;
  const size_t max_running_;
  // The parent of every run's context; cancelled by Shutdown, which kills the runs.
  const Context runs_ctx_;
  mutable std::mutex mu_;
  std::list<task> tasks_;  // guarded by mu_
  bool closed_ = false;    // guarded by mu_
};

}  // namespace orvane::operations
