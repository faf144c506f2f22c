#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "base/quote.h"

extern char** environ;

namespace orvane::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting loop looks at things no descriptor can tell it about: the
// caller's Context, and the child's exit when the kernel offers no pidfd.
constexpr auto kTick = std::chrono::milliseconds(50);
constexpr auto kExitPollWithoutPidfd = std::chrono::milliseconds(5);

// Go's texts for the Linux signals, so an exit reads "signal: killed" as there.
constexpr std::array<const char*, 32> kSignalNames = {
    nullptr,
    "hangup",
    "interrupt",
    "quit",
    "illegal instruction",
    "trace/breakpoint trap",
    "aborted",
    "bus error",
    "floating point exception",
    "killed",
    "user defined signal 1",
    "segmentation fault",
    "user defined signal 2",
    "broken pipe",
    "alarm clock",
    "terminated",
    "stack fault",
    "child exited",
    "continued",
    "stopped (signal)",
    "stopped",
    "stopped (tty input)",
    "stopped (tty output)",
    "urgent I/O condition",
    "CPU time limit exceeded",
    "file size limit exceeded",
    "virtual timer expired",
    "profiling timer expired",
    "window changed",
    "I/O possible",
    "power failure",
    "bad system call",
};

// A descriptor that becomes readable when the child exits; -1 when the kernel offers
// none (before Linux 5.3), and the loops then look at the child every few milliseconds.
// Called through syscall(): Debian 12's <sys/pidfd.h> lacks the C linkage for C++.
int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

Error StartError(std::string message, int err = 0) {
  return Error(std::move(message), ErrorKind::StartError, err);
}

// The outcome of a reaped child as Go's exec reports it.
Status StatusFromWait(int wstatus, int& exit_code) {
  exit_code = -1;
  if (WIFEXITED(wstatus)) {
    exit_code = WEXITSTATUS(wstatus);
    if (exit_code == 0) return Ok();
    return Fail("exit status " + std::to_string(exit_code), ErrorKind::ExitError);
  }
  if (WIFSIGNALED(wstatus)) {
    const int sig = WTERMSIG(wstatus);
    std::string text = "signal: ";
    if (sig > 0 && static_cast<size_t>(sig) < kSignalNames.size()) {
      text += kSignalNames[sig];
    } else {
      text += "signal " + std::to_string(sig);
    }
    if (WCOREDUMP(wstatus)) text += " (core dumped)";
    return Fail(std::move(text), ErrorKind::ExitError);
  }
  return Fail("exit status unknown", ErrorKind::ExitError);
}

// The environment of a child: the parent's with `overrides` ("NAME=value" sets, "NAME"
// removes) applied.
class Environment {
 public:
  explicit Environment(const std::vector<std::string>& overrides) {
    if (overrides.empty()) return;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      std::string_view entry(*e);
      const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const std::string& o) {
        return NameOf(o) == NameOf(entry);
      });
      if (!replaced) entries_.emplace_back(entry);
    }
    // "NAME" without "=" only removes the variable.
    for (const std::string& o : overrides) {
      if (o.find('=') != std::string::npos) entries_.push_back(o);
    }
    for (std::string& s : entries_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }

  char** Get() { return pointers_.empty() ? environ : pointers_.data(); }

  // The value of PATH the child will see; nullopt when unset.
  std::optional<std::string> Path() const {
    if (pointers_.empty()) {
      const char* p = std::getenv("PATH");
      if (p == nullptr) return std::nullopt;
      return std::string(p);
    }
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (NameOf(*it) == "PATH") return it->substr(5);
    }
    return std::nullopt;
  }

 private:
  static std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// Success when path names an executable file (Go's findExecutable).
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return false;
  return (st.st_mode & 0111) != 0;
}

// argv[0] resolved as Go's exec.Command does: used as it is when it contains a "/",
// otherwise searched in PATH; a match relative to the current directory is refused.
Result<std::string> LookPath(const std::string& file, const Environment& env) {
  if (file.find('/') != std::string::npos) return file;
  const std::optional<std::string> path = env.Path();
  if (path && !path->empty()) {
    size_t start = 0;
    while (start <= path->size()) {
      size_t end = path->find(':', start);
      if (end == std::string::npos) end = path->size();
      std::string dir = path->substr(start, end - start);
      if (dir.empty()) dir = ".";
      std::string candidate = dir + "/" + file;
      if (IsExecutableFile(candidate)) {
        if (candidate.front() != '/') {
          return Fail("exec: " + Quote(file) + ": cannot run executable found relative to current directory",
                      ErrorKind::StartError);
        }
        return candidate;
      }
      start = end + 1;
    }
  }
  return Fail("exec: " + Quote(file) + ": executable file not found in $PATH", ErrorKind::StartError);
}

}  // namespace

Result<std::string> LookPath(const std::string& file) { return LookPath(file, Environment({})); }

namespace {

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attr_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&fa_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

struct SpawnSpec {
  const std::vector<std::string>& argv;
  const std::string& dir;
  const std::vector<std::string>& env;
  int output_fd = -1;        // becomes standard output and error; -1: /dev/null
  bool new_session = false;  // a session of its own (detached) instead of a group
};

// Starts a child as described at the top of process.h and returns its pid.
Result<pid_t> Spawn(const SpawnSpec& request) {
  if (request.argv.empty() || request.argv[0].empty()) return Fail("exec: no command", ErrorKind::StartError);
  Environment env(request.env);
  const std::string program = TRY(LookPath(request.argv[0], env));

  // posix_spawn reports a failed chdir and a failed exec alike by errno alone, so the
  // directory is checked first to word the error as the step that failed.
  if (!request.dir.empty()) {
    struct stat st;
    if (::stat(request.dir.c_str(), &st) != 0) {
      const int err = errno;
      return Fail(StartError("chdir " + request.dir + ": " + std::strerror(err), err));
    }
    if (!S_ISDIR(st.st_mode)) {
      return Fail(StartError("chdir " + request.dir + ": " + std::strerror(ENOTDIR), ENOTDIR));
    }
  }

  SpawnAttributes attr;
  // Every signal back to its default action. sigfillset() leaves out glibc's two
  // internal signals (32 and 33), and posix_spawn's child sets those to "ignore" when
  // the parent handles them (NPTL does), which exec would then pass on; a set with
  // every bit on makes them default as well. The child blocks all signals until its
  // exec, so no default action can strike early.
  sigset_t all;
  std::memset(&all, 0xff, sizeof all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(attr.get(), &all);
  posix_spawnattr_setsigmask(attr.get(), &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (request.new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(attr.get(), 0);
  }
  posix_spawnattr_setflags(attr.get(), flags);

  FileActions fa;
  posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
  if (request.output_fd >= 0) {
    posix_spawn_file_actions_adddup2(fa.get(), request.output_fd, 1);
    posix_spawn_file_actions_adddup2(fa.get(), request.output_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(fa.get(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(fa.get(), 1, 2);
  }
  if (!request.dir.empty()) posix_spawn_file_actions_addchdir_np(fa.get(), request.dir.c_str());
  posix_spawn_file_actions_addclosefrom_np(fa.get(), 3);

  std::vector<char*> args;
  args.reserve(request.argv.size() + 1);
  for (const std::string& a : request.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int err = posix_spawn(&pid, program.c_str(), fa.get(), attr.get(), args.data(), env.Get());
  if (err != 0) return Fail(StartError("fork/exec " + program + ": " + std::strerror(err), err));
  return pid;
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    const int err = errno;
    return Fail(StartError(std::string("pipe: ") + std::strerror(err), err));
  }
  Pipe p{UniqueFd(fds[0]), UniqueFd(fds[1])};
  // Only the parent's end is non-blocking; the child writes to a normal pipe.
  ::fcntl(p.read.get(), F_SETFL, ::fcntl(p.read.get(), F_GETFL) | O_NONBLOCK);
  return p;
}

// True when the child has exited; it stays a zombie (WNOWAIT), so its pid and group
// ID cannot be reused while a kill may still be sent to them.
bool HasExited(pid_t pid) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      return info.si_pid == pid;
    }
    if (errno != EINTR) return true;  // ECHILD: nothing left to wait for
  }
}

int Reap(pid_t pid) {
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return wstatus;
}

// Reads the child's output until it is done: the child has exited and the pipe has
// closed, or the child has exited after being killed, or kWaitDelay has passed since
// the exit. `check_kill` is called on every wake-up and returns true once the group has
// been killed; `tick` bounds each wait so the check runs often enough. Does not reap.
template <typename Sink, typename CheckKill, typename Tick>
void PumpOutput(pid_t pid, int read_fd, int pid_fd, Sink&& sink, CheckKill&& check_kill, Tick&& tick) {
  bool eof = false;
  bool exited = false;
  bool killed = false;
  bool check_exit = true;
  Clock::time_point exit_time;
  char buf[65536];

  auto read_available = [&] {
    for (;;) {
      const ssize_t n = ::read(read_fd, buf, sizeof buf);
      if (n > 0) {
        sink(std::string_view(buf, static_cast<size_t>(n)));
        if (static_cast<size_t>(n) < sizeof buf) return;  // probably drained; poll again
        continue;
      }
      if (n == 0) {
        eof = true;
        return;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) eof = true;
      return;
    }
  };

  for (;;) {
    if (!killed) {
      killed = check_kill();
      if (killed) check_exit = true;
    }
    if (!exited && (check_exit || pid_fd < 0)) {
      exited = HasExited(pid);
      if (exited) exit_time = Clock::now();
      check_exit = false;
    }
    const auto now = Clock::now();
    if (exited && (eof || killed || now >= exit_time + kWaitDelay)) {
      // Whatever is already in the pipe was written before the end; keep it.
      if (!eof) read_available();
      return;
    }

    pollfd fds[2];
    nfds_t count = 0;
    int read_index = -1;
    int pid_index = -1;
    if (!eof) {
      read_index = static_cast<int>(count);
      fds[count++] = pollfd{read_fd, POLLIN, 0};
    }
    if (!exited && pid_fd >= 0) {
      pid_index = static_cast<int>(count);
      fds[count++] = pollfd{pid_fd, POLLIN, 0};
    }
    Clock::duration wait = tick();
    if (!exited && pid_fd < 0) wait = std::min<Clock::duration>(wait, kExitPollWithoutPidfd);
    if (exited) wait = std::min<Clock::duration>(wait, exit_time + kWaitDelay - now);
    if (killed) wait = std::min<Clock::duration>(wait, kExitPollWithoutPidfd);
    wait = std::max<Clock::duration>(wait, Clock::duration::zero());
    // Round up so a wait never ends just short of a deadline and spins.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();

    const int ready = ::poll(fds, count, static_cast<int>(ms));
    if (ready < 0) {
      if (errno == EINTR) continue;
      // poll cannot fail otherwise with valid descriptors; avoid a busy loop all the same.
      std::this_thread::sleep_for(kExitPollWithoutPidfd);
      check_exit = true;
      continue;
    }
    if (pid_index >= 0 && fds[pid_index].revents != 0) check_exit = true;
    if (read_index >= 0 && fds[read_index].revents != 0) read_available();
  }
}

}  // namespace

RunResult Run(const RunOptions& options) {
  RunResult result;
  if (Status alive = options.ctx.Err(); !alive) {
    result.status = std::move(alive);
    return result;
  }

  std::optional<Clock::time_point> deadline = options.ctx.Deadline();
  if (options.timeout > Clock::duration::zero()) {
    const auto own = Clock::now() + options.timeout;
    if (!deadline || own < *deadline) deadline = own;
  }

  auto pipe = MakePipe();
  if (!pipe) {
    result.status = Fail(std::move(pipe).error());
    return result;
  }
  auto pid = Spawn(SpawnSpec{options.argv, options.dir, options.env, pipe->write.get(), false});
  pipe->write.Reset();  // the child holds the write end now; EOF comes when all holders close
  if (!pid) {
    result.status = Fail(std::move(pid).error());
    return result;
  }
  UniqueFd pid_fd(OpenPidfd(*pid));

  auto check_kill = [&] {
    const bool due = (deadline && Clock::now() >= *deadline) || options.ctx.Done();
    if (due) ::kill(-*pid, SIGKILL);
    return due;
  };
  auto tick = [&]() -> Clock::duration {
    Clock::duration wait = kTick;
    if (deadline) wait = std::min<Clock::duration>(wait, *deadline - Clock::now());
    return wait;
  };
  PumpOutput(
      *pid, pipe->read.get(), pid_fd.get(),
      [&](std::string_view data) { internal::appendOutput(result, data, options.max_output); },
      check_kill, tick);
  internal::finishOutput(result, options.max_output);

  result.status = StatusFromWait(Reap(*pid), result.exit_code);
  return result;
}

Status StartDetached(const std::vector<std::string>& argv, const std::string& dir) {
  static const std::vector<std::string> kNoEnv;
  const pid_t pid = TRY(Spawn(SpawnSpec{argv, dir, kNoEnv, -1, true}));
  // The child is released, but it is still ours to reap: a thread of its own waits for
  // exactly this pid (never for "any child", which would steal the exits that Run and
  // ManagedChild wait for) and ends with it. The launcher starts few programs, so one
  // sleeping thread per running editor costs next to nothing.
  try {
    std::thread([pid] { Reap(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the child runs all the same and stays a zombie after its
    // exit until orvane ends. Starting it succeeded, so that is not reported.
  }
  return Ok();
}

Result<std::unique_ptr<ManagedChild>> ManagedChild::Start(const std::vector<std::string>& argv,
                                                          const std::string& dir, OutputSink sink,
                                                          const std::vector<std::string>& env) {
  Pipe pipe = TRY(MakePipe());
  auto pid = Spawn(SpawnSpec{argv, dir, env, pipe.write.get(), false});
  pipe.write.Reset();
  if (!pid) return Fail(std::move(pid).error());
  UniqueFd pid_fd(OpenPidfd(*pid));
  return std::unique_ptr<ManagedChild>(
      new ManagedChild(*pid, std::move(pipe.read), std::move(pid_fd), std::move(sink)));
}

ManagedChild::ManagedChild(pid_t pid, UniqueFd read_fd, UniqueFd pid_fd, OutputSink sink)
    : pid_(pid), read_fd_(std::move(read_fd)), pid_fd_(std::move(pid_fd)), sink_(std::move(sink)) {}

ManagedChild::~ManagedChild() {
  if (!waited_) {
    (void)KillGroup();
    (void)Wait();
  }
}

Status ManagedChild::Wait() {
  if (waited_) return result_;
  auto sink = [this](std::string_view data) {
    if (sink_) sink_(data);
  };
  auto check_kill = [this] { return killed_.load(); };
  auto tick = [] { return Clock::duration(kTick); };
  PumpOutput(pid_, read_fd_.get(), pid_fd_.get(), sink, check_kill, tick);
  read_fd_.Reset();
  pid_fd_.Reset();

  int exit_code = -1;
  {
    std::lock_guard<std::mutex> lock(mu_);
    result_ = StatusFromWait(Reap(pid_), exit_code);
    reaped_ = true;
  }
  waited_ = true;
  return result_;
}

Status ManagedChild::KillGroup() {
  std::lock_guard<std::mutex> lock(mu_);
  killed_.store(true);
  if (reaped_) return Ok();
  if (::kill(-pid_, SIGKILL) != 0 && errno != ESRCH) {
    const int err = errno;
    return Fail(Error("kill " + std::to_string(pid_) + ": " + std::strerror(err), ErrorKind::Io, err));
  }
  return Ok();
}

}  // namespace orvane::platform
