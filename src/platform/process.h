// Child processes: the one way orvane starts another program.
//
// Three facilities, all started from an argument vector (never through a shell):
//   Run            starts a program, captures its combined output and waits for it with
//                  a deadline and the caller's Context (git, one-shot actions);
//   StartDetached  starts a program and lets it go (launcher: editors, file manager);
//   ManagedChild   starts a program in its own process group, streams its combined
//                  output into a sink and can kill the whole group (process manager).
//
// Every child starts with default signal dispositions, an empty signal mask, standard
// input from /dev/null and no file descriptor open beyond its three standard streams,
// whatever the parent has open or ignores (the HTTP library ignores SIGPIPE and does
// not create its sockets close-on-exec). Every child gets its own process group, so a
// kill reaches it and everything it started, and Ctrl+C at the terminal reaches only
// orvane itself.
//
// The program (argv[0]) is looked up in PATH: a name with a "/" is used as it is, any
// other name is searched in the directories of PATH (the PATH of the child's
// environment, see RunOptions::env) for an executable file, an empty entry meaning the
// current directory; a match relative to the current directory is refused.
//
// On Windows a child is created with CreateProcessW from a command line quoted by the
// rules of CommandLineToArgvW (a batch file, run by cmd.exe, gets every argument in
// double quotes and refuses arguments holding %, " or a line break), in a process group
// of its own and without a console window; standard input is NUL and only the standard
// handles are inherited. The program is looked up with the Windows rules: a name with a
// separator or drive is used as it is, any other name is searched in
// PATH, each with the extensions of PATHEXT ("exec: "git": executable file not found in
// %PATH%"). Run's children live in a job object, so the deadline ends their whole tree;
// ManagedChild::KillGroup runs "taskkill /PID <pid> /T /F". An exit reads "exit status
// <code>", a killed child "exit status 1".
//
// Errors (the platform's own message texts after orvane's prefixes):
//   ErrorKind::StartError  the child never ran:
//                          exec: "git": executable file not found in $PATH
//                          fork/exec ./tool: Permission denied
//                          chdir /no/such/dir: No such file or directory
//   ErrorKind::ExitError   the child ran and ended unsuccessfully:
//                          exit status 128
//                          signal: killed            (also a kill at the deadline)
//   ErrorKind::Canceled / DeadlineExceeded
//                          the caller's Context had already ended before the start
//                          ("context canceled", "context deadline exceeded").
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace orvane::platform {

struct RunOptions {
  // Program and arguments; argv[0] is the program. Must not be empty.
  std::vector<std::string> argv;
  // Working directory of the child; empty means the parent's current directory.
  std::string dir;
  // Cancelling this context (or reaching its deadline) kills the child's group.
  Context ctx = Context::Background();
  // Time limit of this run, counted from the start; zero or negative means none beyond
  // ctx's own deadline.
  std::chrono::steady_clock::duration timeout{0};
  // When not 0, only the last max_output bytes of the output are kept, however much the
  // child writes (RunResult::output_dropped counts the rest).
  size_t max_output = 0;
  // "NAME=value" entries added to (or replacing in) the inherited environment, and
  // "NAME" entries (no "=") removing a variable from it. PATH given here is also the one
  // argv[0] is looked up in.
  std::vector<std::string> env;
};

struct RunResult {
  // Standard output and standard error of the child (and of whatever it started),
  // captured through one pipe, so the bytes keep the order in which they were written.
  // Kept when the run fails: an error message often needs it.
  std::string output;
  // Success on exit status 0; otherwise a StartError, ExitError, Canceled or
  // DeadlineExceeded error as described at the top of this file.
  Status status;
  // The exit status when the child exited by itself, -1 when it was killed by a signal
  // or never ran.
  int exit_code = -1;
  // How many of the first output bytes were dropped to keep within max_output.
  uint64_t output_dropped = 0;

  bool ok() const { return status.has_value(); }
};

// Runs the program to its end and returns its combined output and outcome. When the
// earlier of ctx's deadline and `timeout` passes, or ctx is cancelled, the child's whole
// process group is killed with SIGKILL and the run reports "signal: killed". The call
// returns once the child has ended and its output pipe has closed; a process that left
// the group and still holds the pipe is waited for at most kWaitDelay after the child's
// exit (and not at all once the child was killed).
[[nodiscard]] RunResult Run(const RunOptions& options);

// After the child has exited, how long its output is still read while something it
// started keeps the pipe open.
inline constexpr std::chrono::milliseconds kWaitDelay{1000};

// Where a program name would be found for a child with the inherited environment:
// the name itself when it contains "/", otherwise the first executable regular file of
// that name in the directories of PATH. Fails with the StartError texts above.
[[nodiscard]] Result<std::string> LookPath(const std::string& file);

// Starts the program in `dir` (empty: the current directory) with the inherited
// environment and /dev/null as standard input, output and error, in a session of its
// own, and releases it: the call does not wait, keeps no handle, and the child is reaped
// when it exits so no zombie is left behind. Fails only with a StartError.
[[nodiscard]] Status StartDetached(const std::vector<std::string>& argv, const std::string& dir);

namespace internal {
struct Child;  // a started child as its platform holds it (process_internal.h)
struct ChildDeleter {
  void operator()(Child* child) const;
};
}  // namespace internal

// Receives the child's combined output in the order it was written, in pieces of any
// size. Called from the thread that runs ManagedChild::Wait, never concurrently.
using OutputSink = std::function<void(std::string_view)>;

// A child process that leads its own process group and streams its combined output to
// a sink: the process manager's handle of a running service. Not copyable or movable;
// Pid() and KillGroup() may be called from any thread while another thread is in Wait().
class ManagedChild {
 public:
  // Starts the program in `dir` (empty: current directory) with the inherited
  // environment plus `env` (as RunOptions::env) and standard input from /dev/null. Fails
  // with a StartError; no child exists then.
  [[nodiscard]] static Result<std::unique_ptr<ManagedChild>> Start(const std::vector<std::string>& argv,
                                                                   const std::string& dir, OutputSink sink,
                                                                   const std::vector<std::string>& env = {});

  ~ManagedChild();  // kills the group and reaps the child if Wait() was never called
  ManagedChild(const ManagedChild&) = delete;
  ManagedChild& operator=(const ManagedChild&) = delete;

  // The child's process ID, which is also its process group ID. Stays valid (as a
  // number) after the exit.
  pid_t Pid() const;

  // Reads the child's output into the sink until the pipe closes (at most kWaitDelay
  // past the child's exit), ends whatever the child left running (as KillGroup: once
  // the child is gone, nothing else could stop them), then reaps the child. Success on exit status 0,
  // otherwise an ExitError ("exit status 1", "signal: killed"). Call it once, from one thread; later calls
  // return the first result at once.
  [[nodiscard]] Status Wait();

  // Ends the child and every process it started: on Linux its whole process group,
  // every descendant (also one in a session of its own) and every process that once was
  // one and was handed to orvane when its parent exited (orvane is a child subreaper),
  // each with SIGKILL after all were stopped, so none can start another meanwhile. Success also
  // when everything has already ended or the child has been reaped; fails with
  // "kill <pid>: <reason>" otherwise. On Windows the child's job object is ended, which
  // holds the child and everything it started; without one, "taskkill /PID <pid> /T
  // /F" ends the tree, and a failure reads "taskkill: <run error>: <taskkill's output>".
  [[nodiscard]] Status KillGroup();

 private:
  ManagedChild(std::unique_ptr<internal::Child, internal::ChildDeleter> child, OutputSink sink);

  // The platform's handles of the child (process, output pipe, process tree); the
  // steps of process_internal.h work on it.
  std::unique_ptr<internal::Child, internal::ChildDeleter> child_;
  OutputSink sink_;
  std::atomic<bool> killed_{false};  // KillGroup() was called: stop reading at the exit
  bool waited_ = false;              // Wait() has finished (touched by Wait's thread only)
  std::mutex mu_;                    // guards reaped_ against KillGroup()
  bool reaped_ = false;              // once reaped, the pid and group ID may be reused
  Status result_;
};

}  // namespace orvane::platform
