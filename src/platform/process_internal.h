// What the two platforms' child processes share, and the steps each one implements.
//
// process.cpp holds everything that is the same on Linux and Windows: the skeleton of
// Run and of ManagedChild (deadline, kill on time or cancel, output pump, reap), the
// child's environment, the search of PATH and the quoting of a Windows command line
// (plain text rules, tested on every platform). process_posix.cpp and process_win.cpp
// hold only the system calls, as the steps declared at the end of this file, named
// alike in both.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/process.h"

namespace orvane::platform::internal {

using Clock = std::chrono::steady_clock;

// How often a waiting loop looks at what no handle can tell it about: the caller's
// Context, a kill requested from another thread.
inline constexpr auto kTick = std::chrono::milliseconds(50);

// The end of a run: the earlier of the Context's deadline and the run's own timeout;
// nullopt when there is neither.
std::optional<Clock::time_point> runDeadline(const RunOptions& options);

// The state of an output pump: when it is done, and how long it may wait next.
// A pump is done once the child has exited and its output has ended, or the child has
// exited after a kill, or kWaitDelay has passed since the exit (something the child
// started still holds the output open).
struct pumpState {
  bool eof = false;
  bool exited = false;
  bool killed = false;
  Clock::time_point exit_time{};

  void markExited(Clock::time_point now) {
    exited = true;
    exit_time = now;
  }
  bool done(Clock::time_point now) const {
    return exited && (eof || killed || now >= exit_time + kWaitDelay);
  }
  // The longest wait before the next look: `tick`, shortened to the end of the delay
  // after the exit, and to `killed_poll` once a kill was sent (the exit follows soon).
  Clock::duration nextWait(Clock::time_point now, Clock::duration tick, Clock::duration killed_poll) const;
};

// The environment of a child: the inherited entries with overrides ("NAME=value" sets,
// "NAME" removes, a later override of a name replaces an earlier one) applied. Names
// are compared after `fold` (Windows folds case; the default compares them exactly). An entry's name ends
// at its first "=" after the first character, so Windows' "=C:=C:\dir" entries keep
// their names.
template <typename String>
class childEnvironment {
 public:
  using Fold = String (*)(String);

  childEnvironment(
      std::vector<String> inherited, const std::vector<String>& overrides,
      Fold fold = [](String s) { return s; })
      : custom_(!overrides.empty()), entries_(std::move(inherited)), fold_(fold) {
    for (const String& o : overrides) {
      const String name = fold_(nameOf(o));
      std::erase_if(entries_, [&](const String& e) { return fold_(nameOf(e)) == name; });
      if (o.find('=') != String::npos) entries_.push_back(o);
    }
  }

  // True when overrides were given; otherwise a child simply inherits the parent's.
  bool custom() const { return custom_; }
  const std::vector<String>& entries() const { return entries_; }

  // The value of the first entry named `name`; nullopt when there is none.
  std::optional<String> Get(const String& name) const {
    const String want = fold_(name);
    for (const String& e : entries_) {
      if (!e.empty() && e[0] != '=' && fold_(nameOf(e)) == want) return e.substr(e.find('=', 1) + 1);
    }
    return std::nullopt;
  }

  static String nameOf(const String& entry) { return entry.substr(0, entry.find('=', 1)); }

 private:
  bool custom_;
  std::vector<String> entries_;
  Fold fold_;
};

// How a platform searches PATH for a program.
struct pathSearch {
  char list_separator;        // ':' or ';'
  bool empty_entry_is_cwd;    // POSIX: an empty entry means "."; Windows skips it
  std::string_view variable;  // "$PATH" or "%PATH%", for the error text
  // The program `file` names in directory `dir` (nullopt when none): dir/file itself on
  // POSIX, dir\file with an executable extension on Windows.
  std::function<std::optional<std::string>(const std::string& dir, const std::string& file)> find;
  std::function<bool(const std::string& path)> is_absolute;
};

// Searches the directories of `path` in order for `file` and returns the first program
// found. Fails with the StartError texts:
//   exec: "go": executable file not found in $PATH
//   exec: "go": cannot run executable found relative to current directory
// (refused so that a PATH entry such as "." cannot make a file of the working folder run).
Result<std::string> searchPath(const std::string& file, std::string_view path, const pathSearch& rules);

// The command line of a Windows child from its argv, quoted so that CommandLineToArgvW
// and the C runtime give every argument back unchanged. A batch file (`batch`: the
// program ends in .bat or .cmd) is run by cmd.exe, which reads the line by its own
// rules: every argument after the program is put in double quotes (so & | < > ^ stay
// literal), and an argument holding a character that cmd would still interpret inside
// quotes (% " CR LF) is refused: exec: "x.bat": argument "a%b" cannot be passed safely
// to a batch file.
Result<std::string> windowsCommandLine(const std::vector<std::string>& argv, bool batch);

// One argument quoted for CommandLineToArgvW: unchanged when it needs no quotes,
// otherwise in double quotes with backslashes doubled before a quote and the end.
std::string quoteWindowsArgument(std::string_view arg);

// Error of a child that never ran.
Error startError(std::string message, int err = 0);

// ---------------------------------------------------------------------------------
// The steps each platform implements (process_posix.cpp, process_win.cpp).

// What the child is started for: a run (Run) or a managed child (its tree is ended
// with it), which differ in what holds the tree.
enum class childKind { run, managed };

// Starts argv in dir with the inherited environment plus env, standard input from the
// null device and standard output and error into one pipe that the returned Child reads;
// in a process group of its own (POSIX) or a job object (Windows). Fails with a
// StartError.
Result<std::unique_ptr<Child, ChildDeleter>> startChild(const std::vector<std::string>& argv,
                                                        const std::string& dir,
                                                        const std::vector<std::string>& env, childKind kind);

// The child's process ID.
pid_t childPid(const Child& child);

// Reads the child's output into `sink` until the pump is done (pumpState). Calls
// `check_kill` on every wake-up (true once a kill has been sent) and waits at most
// `tick()` between wake-ups. Does not reap.
void pumpOutput(Child& child, const std::function<void(std::string_view)>& sink,
                const std::function<bool()>& check_kill, const std::function<Clock::duration()>& tick);

// Ends the child with everything it started. POSIX: its process group and every
// descendant (see ManagedChild::KillGroup), for either kind. Windows: the job; without
// one, a run's child alone and a managed child's whole tree. Success also when all has
// ended; fails with the platform's message.
Status killTree(Child& child);

// Makes orvane the parent of every orphaned descendant of the children it starts (on
// Linux a child subreaper, with a thread that reaps those orphans once they exit), so
// killTree can still find a process whose parent has gone. Called before every managed
// child starts; only the first call does anything. On Windows every managed child lives
// in a job object instead, and this does nothing.
void enableSubreaper();

// Notes the descendants the child has now, so that one whose parent exits is still
// known as the child's (POSIX); cheap enough to call on every tick (it looks at most
// once a second). Nothing to do on Windows, where the job holds them.
void trackDescendants(Child& child);

// Waits for the exited child and releases it: its outcome (exit status, or the signal
// on POSIX) and, in exit_code, its exit status or -1.
Status reapChild(Child& child, int& exit_code);

}  // namespace orvane::platform::internal
