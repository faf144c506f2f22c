// A program running in the background with its standard output and standard error in
// files of their own, for tests that start a server, talk to it and stop it the way a
// person at its console would.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orvane::testing {

class BackgroundProgram {
 public:
  // Starts argv (argv[0] a path; on Windows ".exe" may be left out) with the inherited
  // environment, empty standard input and its two output streams written to out and
  // err. Started() tells whether it runs.
  BackgroundProgram(const std::vector<std::string>& argv, const std::string& out, const std::string& err);
  // Kills the program when it still runs and waits for its end.
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool Started() const;
  // The process ID (0 when it did not start).
  int Pid() const;
  // What Ctrl+C at the program's console does: SIGINT on POSIX systems; on Windows
  // CTRL_BREAK_EVENT to its process group, since a program started in a group of its
  // own ignores CTRL_C_EVENT.
  void Interrupt();
  // The exit status (128 + the signal for a program a signal ended), or -1 when the
  // program has not ended within `wait`.
  int Wait(std::chrono::milliseconds wait);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvane::testing
