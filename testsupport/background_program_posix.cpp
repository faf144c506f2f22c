/*
 * Runs a child process through posix_spawn and tracks it by process ID. The constructor spawns it,
 * Wait polls for its end and reaps it, and the destructor kills and reaps a child that Wait has
 * not. The exited flag they share keeps a signal from reaching an ID the system may have reused
 * after the reaping.
 */
#include "background_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

extern char** environ;

namespace orvane::testing {

struct BackgroundProgram::State {
  pid_t pid = -1;
  bool exited = false;
};

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::string& out,
                                     const std::string& err)
    : state_(std::make_unique<State>()) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The test may block signals in its threads; the program starts with none blocked.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  raw.reserve(args.size() + 1);
  // raw points into the strings of args, so args must stay unchanged until posix_spawn returns.
  for (std::string& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  // raw[0] is taken as a path, with no search of PATH. On failure the content of pid is
  // unspecified, so it is put back to -1.
  if (posix_spawn(&state_->pid, raw[0], &actions, &attr, raw.data(), environ) != 0) state_->pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
}

BackgroundProgram::~BackgroundProgram() {
  if (state_->pid > 0 && !state_->exited) {
    kill(state_->pid, SIGKILL);
    // Without this the killed child would stay a zombie until the test process ends.
    waitpid(state_->pid, nullptr, 0);
  }
}

bool BackgroundProgram::Started() const { return state_->pid > 0; }

int BackgroundProgram::Pid() const { return state_->pid > 0 ? state_->pid : 0; }

void BackgroundProgram::Interrupt() {
  if (state_->pid > 0 && !state_->exited) kill(state_->pid, SIGINT);
}

int BackgroundProgram::Wait(std::chrono::milliseconds wait) {
  if (state_->pid <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(state_->pid, &status, WNOHANG) == state_->pid) {
      state_->exited = true;
      // A program ended by SIGINT (2) gives 130; one that calls exit(3) gives 3.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

}  // namespace orvane::testing
