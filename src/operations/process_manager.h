// The process manager: keeps the long-running actions of projects ("go-run") running
// in the background while the server runs, remembers one entry per project and kind
// with its status and the tail of its output, stops a process with everything it
// started, and stops them all when the server shuts down.
//
// Locking: one manager lock guards the map of entries and every entry's status; each
// output log has a lock of its own that guards only its bytes. The log lock is taken
// inside the manager lock (Status) and never the other way round: the output reader
// takes only the log lock, the waiter of a child only the manager lock.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/time.h"

namespace orvane::operations {

// The most output bytes kept per managed process.
inline constexpr size_t kMaxProcessLog = 131072;

// The status of one project's action, as the status fragment shows it.
struct ProcessStatus {
  std::string ProjectID;
  std::string Kind;
  bool Running = false;        // from a successful start until the exit has been seen
  int PID = 0;                 // the child's process ID while running, 0 after the exit
  Time StartedAt;              // zero: never started
  Time StoppedAt;              // zero while running
  std::string Error;           // why the child ended, empty after a clean exit
  bool StopRequested = false;  // Stop() ended it: its end was asked for, not a failure
  std::string Log;             // filled only in the copy that Status() returns
};

namespace internal {

// The newest output bytes of a child, at most `max` of them. Safe to use from several
// threads.
class boundedLog {
 public:
  explicit boundedLog(size_t max) : max_(max) {}
  boundedLog(const boundedLog&) = delete;
  boundedLog& operator=(const boundedLog&) = delete;

  // Appends data and drops the oldest bytes beyond max (the cut may fall inside a line
  // or a character). Never fails, so a full log never stops or slows the child; returns
  // the number of bytes taken, always data.size().
  size_t Write(std::string_view data);

  // A copy of the kept bytes.
  std::string String() const;

 private:
  mutable std::mutex mu_;
  std::string data_;  // guarded by mu_
  const size_t max_;
};

}  // namespace internal

// The manager. A cheap handle: copies share one manager, which lives until the last
// copy goes; it then stops every running process and waits for its waiters. A
// default-constructed handle is a missing manager: Start and Stop fail with "process
// manager is unavailable", Status reports never started, StopAll does nothing.
class ProcessManager {
 public:
  ProcessManager() = default;

  // Starts kind's command from the action table (`go run .`) in project_dir, in a
  // process group of its own, with its combined output going into a fresh log of
  // kMaxProcessLog bytes; it runs until it exits or is stopped. Fails with "action %q
  // cannot be started as a service" (kind missing from the table or not long-running),
  // "project directory is unavailable", "action is already running", or "start <kind>:
  // <cause>" (then an older entry stays as it was).
  [[nodiscard]] orvane::Status Start(std::string_view project_id, const std::string& project_dir,
                                     std::string_view kind) const;

  // Kills the running process of project_id and kind together with all of its
  // descendants. Returns at once; the status turns to ended when the exit has been
  // seen. Fails with "action is not running" or "stop <kind>: <cause>".
  [[nodiscard]] orvane::Status Stop(std::string_view project_id, std::string_view kind) const;

  // A copy of the entry's status with its current output in Log; for an action never
  // started, a zero status with only ProjectID and Kind set.
  ProcessStatus Status(std::string_view project_id, std::string_view kind) const;

  // Kills every running process with its descendants, one after the other, ignoring
  // failures; the statuses are left to the waiters.
  void StopAll() const;

  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend ProcessManager NewProcessManager();
  struct State;
  explicit ProcessManager(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// A manager with no entries.
ProcessManager NewProcessManager();

namespace internal {

// The map key of a project's action: the project ID, one NUL byte, the kind.
std::string processKey(std::string_view project_id, std::string_view kind);

}  // namespace internal

}  // namespace orvane::operations
