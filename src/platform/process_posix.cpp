#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "platform/fd.h"
#include "platform/process_internal.h"

extern char** environ;

namespace orvane::platform {

namespace {

using internal::Clock;
using internal::startError;

// How often the pump looks at the child's exit when the kernel offers no pidfd.
constexpr auto kExitPollWithoutPidfd = std::chrono::milliseconds(5);

// The names of the Linux signals as an exit reports them ("signal: killed").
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

// The outcome of a reaped child: success on exit status 0, otherwise "exit status N"
// or "signal: <name>" with " (core dumped)" when it left a core.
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

// The environment of a child: the parent's with the overrides applied (names compared
// exactly), and the array of pointers posix_spawn takes.
class Environment {
 public:
  explicit Environment(const std::vector<std::string>& overrides) : env_(inherited(overrides), overrides) {
    if (!env_.custom()) return;
    for (const std::string& e : env_.entries()) pointers_.push_back(const_cast<char*>(e.c_str()));
    pointers_.push_back(nullptr);
  }

  char** Get() { return env_.custom() ? pointers_.data() : environ; }

  // The value of PATH the child will see; nullopt when unset.
  std::optional<std::string> Path() const { return env_.Get("PATH"); }

 private:
  static std::vector<std::string> inherited(const std::vector<std::string>& overrides) {
    std::vector<std::string> entries;
    // Without overrides the child gets environ itself; only PATH is looked up.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      if (overrides.empty() && std::string_view(*e).substr(0, 5) != "PATH=") continue;
      entries.emplace_back(*e);
    }
    return entries;
  }

  internal::childEnvironment<std::string> env_;
  std::vector<char*> pointers_;
};

// True when path names a file that is not a folder and has an execute bit.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return false;
  return (st.st_mode & 0111) != 0;
}

// argv[0] resolved: used as it is when it contains a "/", otherwise searched in PATH
// (an empty entry is the current directory).
Result<std::string> LookPath(const std::string& file, const Environment& env) {
  if (file.find('/') != std::string::npos) return file;
  static const internal::pathSearch kRules{
      .list_separator = ':',
      .empty_entry_is_cwd = true,
      .variable = "$PATH",
      .find = [](const std::string& dir, const std::string& name) -> std::optional<std::string> {
        std::string candidate = dir + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
        return std::nullopt;
      },
      .is_absolute = [](const std::string& path) { return !path.empty() && path.front() == '/'; },
  };
  return internal::searchPath(file, env.Path().value_or(""), kRules);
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

// The children orvane started itself and reaps itself (Run, StartDetached,
// ManagedChild). Once orvane is a subreaper, orphans of its descendants become its
// children too; the orphan reaper reaps only those, never a pid listed here. Spawning
// holds the lock from the start of the child to its entry, so the reaper never sees an
// unlisted child of ours.
std::mutex own_children_mu;
std::set<pid_t> own_children;  // guarded by own_children_mu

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
      return Fail(startError("chdir " + request.dir + ": " + std::strerror(err), err));
    }
    if (!S_ISDIR(st.st_mode)) {
      return Fail(startError("chdir " + request.dir + ": " + std::strerror(ENOTDIR), ENOTDIR));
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
  std::lock_guard<std::mutex> lock(own_children_mu);
  const int err = posix_spawn(&pid, program.c_str(), fa.get(), attr.get(), args.data(), env.Get());
  if (err != 0) return Fail(startError("fork/exec " + program + ": " + std::strerror(err), err));
  own_children.insert(pid);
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
    return Fail(startError(std::string("pipe: ") + std::strerror(err), err));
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
    if (errno != EINTR) break;
  }
  std::lock_guard<std::mutex> lock(own_children_mu);
  own_children.erase(pid);
  return wstatus;
}

// One line of /proc/<pid>/stat: what the tree walk needs.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgid = 0;
  char state = 0;
  unsigned long long start_time = 0;  // in clock ticks since boot: tells a reused pid apart
};

std::optional<ProcessEntry> ReadProcessEntry(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name in parentheses may hold anything, ")" included; the fields after
  // the last ")" are plain numbers.
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  ProcessEntry e;
  e.pid = pid;
  e.state = line[close + 2];
  // After the state: ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt
  // utime stime cutime cstime priority nice num_threads itrealvalue starttime.
  const char* p = line.c_str() + close + 3;
  char* end = nullptr;
  unsigned long long fields[19] = {};
  for (int i = 0; i < 19; ++i) {
    fields[i] = std::strtoull(p, &end, 10);
    if (end == p) return std::nullopt;
    p = end;
  }
  e.ppid = static_cast<pid_t>(fields[0]);
  e.pgid = static_cast<pid_t>(fields[1]);
  e.start_time = fields[18];
  return e;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Every process the system lists now; empty when /proc cannot be read.
std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> all;
  std::unique_ptr<DIR, DirCloser> dir(::opendir("/proc"));
  if (dir == nullptr) return all;
  while (const dirent* d = ::readdir(dir.get())) {
    char* end = nullptr;
    const long pid = std::strtol(d->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (auto e = ReadProcessEntry(static_cast<pid_t>(pid))) all.push_back(*e);
  }
  return all;
}

using Known = std::vector<std::pair<pid_t, unsigned long long>>;

bool IsKnown(const Known& known, const ProcessEntry& e) {
  return std::find(known.begin(), known.end(), std::make_pair(e.pid, e.start_time)) != known.end();
}

// Calls f for every process of `all` that `known` recorded, under the same start time
// (a process that now has a recorded pid but started later is not it).
template <typename F>
void ForEachKnown(const std::vector<ProcessEntry>& all, const Known& known, F f) {
  for (const ProcessEntry& e : all) {
    if (IsKnown(known, e)) f(e);
  }
}

// Adds to `known` every live process of the tree of `root`: the members of its process
// group, the processes already in `known`, and everything descended from any of them.
// True when it found a process that was not known before.
bool CollectTree(pid_t root, const std::vector<ProcessEntry>& all, Known& known) {
  const pid_t self = ::getpid();
  std::vector<pid_t> tree;  // pids of live members, known or new
  bool found_new = false;
  auto add = [&](const ProcessEntry& e) {
    if (e.state == 'Z' || e.pid == self) return;
    if (std::find(tree.begin(), tree.end(), e.pid) != tree.end()) return;
    tree.push_back(e.pid);
    if (!IsKnown(known, e)) {
      known.emplace_back(e.pid, e.start_time);
      found_new = true;
    }
  };
  for (const ProcessEntry& e : all) {
    // The group outlives its leader: the pid stays reserved while members remain.
    if (e.pid == root || e.pgid == root || IsKnown(known, e)) add(e);
  }
  // Children of the root too when it is already a zombie (its children have been
  // handed to orvane then, so this finds nothing new, but costs nothing either).
  std::vector<pid_t> parents = tree;
  parents.push_back(root);
  for (size_t i = 0; i < parents.size(); ++i) {
    for (const ProcessEntry& e : all) {
      if (e.ppid != parents[i] || e.state == 'Z') continue;
      const size_t before = tree.size();
      add(e);
      if (tree.size() != before) parents.push_back(e.pid);
    }
  }
  return found_new;
}

// Ends the tree of `root` (see CollectTree): every member is stopped, the tree is looked
// at again until it holds no new process (a stopped process cannot start one), and then
// all of them get SIGKILL. Processes that are no longer what `known` recorded (a reused
// pid) are left alone.
void KillTree(pid_t root, Known& known) {
  for (int round = 0; round < 50; ++round) {
    const std::vector<ProcessEntry> all = ListProcesses();
    const bool found_new = CollectTree(root, all, known);
    ForEachKnown(all, known, [](const ProcessEntry& e) { ::kill(e.pid, SIGSTOP); });
    if (!found_new) break;
  }
  ::kill(-root, SIGKILL);
  ForEachKnown(ListProcesses(), known, [](const ProcessEntry& e) { ::kill(e.pid, SIGKILL); });
}

// Reaps the orphans that were handed to orvane and have exited (never a child of ours
// that Run or a ManagedChild waits for).
void ReapOrphans() {
  const pid_t self = ::getpid();
  const std::vector<ProcessEntry> all = ListProcesses();
  std::lock_guard<std::mutex> lock(own_children_mu);
  for (const ProcessEntry& e : all) {
    if (e.ppid != self || e.state != 'Z' || own_children.contains(e.pid)) continue;
    int wstatus = 0;
    (void)::waitpid(e.pid, &wstatus, WNOHANG);
  }
}

}  // namespace

// A started child on POSIX: its pid (leader of its own process group), the read end of
// its output pipe and its pidfd, and the descendants seen so far.
struct internal::Child {
  pid_t pid = -1;
  UniqueFd read_fd;  // non-blocking read end of the output pipe
  UniqueFd pid_fd;   // readable once the child exits; invalid when the kernel offers none
  std::mutex mu;     // guards descendants against a kill from another thread
  // Descendants seen so far, as (pid, start time) pairs: one whose parent has exited
  // (handed to orvane, see enableSubreaper) is still known as this child's.
  Known descendants;
  Clock::time_point next_track{};  // the pump's thread only
};

void internal::ChildDeleter::operator()(Child* child) const { delete child; }

Result<std::unique_ptr<internal::Child, internal::ChildDeleter>> internal::startChild(
    const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env,
    childKind /*kind*/) {
  // Both kinds are started alike: killTree ends the whole tree of either.
  Pipe pipe = TRY(MakePipe());
  auto pid = Spawn(SpawnSpec{argv, dir, env, pipe.write.get(), false});
  pipe.write.Reset();  // the child holds the write end now; EOF comes when all holders close
  if (!pid) return Fail(std::move(pid).error());
  std::unique_ptr<Child, ChildDeleter> child(new Child);
  child->pid = *pid;
  child->read_fd = std::move(pipe.read);
  child->pid_fd = UniqueFd(OpenPidfd(*pid));
  return child;
}

pid_t internal::childPid(const Child& child) { return child.pid; }

void internal::pumpOutput(Child& child, const std::function<void(std::string_view)>& sink,
                          const std::function<bool()>& check_kill,
                          const std::function<Clock::duration()>& tick) {
  const int read_fd = child.read_fd.get();
  const int pid_fd = child.pid_fd.get();
  pumpState state;
  bool check_exit = true;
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
        state.eof = true;
        return;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) state.eof = true;
      return;
    }
  };

  for (;;) {
    if (!state.killed) {
      state.killed = check_kill();
      if (state.killed) check_exit = true;
    }
    if (!state.exited && (check_exit || pid_fd < 0)) {
      if (HasExited(child.pid)) state.markExited(Clock::now());
      check_exit = false;
    }
    const auto now = Clock::now();
    if (state.done(now)) {
      // Whatever is already in the pipe was written before the end; keep it.
      if (!state.eof) read_available();
      child.read_fd.Reset();
      child.pid_fd.Reset();
      return;
    }

    pollfd fds[2];
    nfds_t count = 0;
    int read_index = -1;
    int pid_index = -1;
    if (!state.eof) {
      read_index = static_cast<int>(count);
      fds[count++] = pollfd{read_fd, POLLIN, 0};
    }
    if (!state.exited && pid_fd >= 0) {
      pid_index = static_cast<int>(count);
      fds[count++] = pollfd{pid_fd, POLLIN, 0};
    }
    Clock::duration tick_wait = tick();
    if (!state.exited && pid_fd < 0) tick_wait = std::min<Clock::duration>(tick_wait, kExitPollWithoutPidfd);
    const Clock::duration wait = state.nextWait(now, tick_wait, kExitPollWithoutPidfd);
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

Status internal::killTree(Child& child) {
  // The group is stopped first: a stopped process can neither exit, which would hand
  // its children to orvane where they no longer show as its descendants, nor start
  // another. A failure to signal the group is reported.
  if (::kill(-child.pid, SIGSTOP) != 0 && errno != ESRCH) {
    const int err = errno;
    return Fail(Error("kill " + std::to_string(child.pid) + ": " + std::strerror(err), ErrorKind::Io, err));
  }
  std::lock_guard<std::mutex> lock(child.mu);
  KillTree(child.pid, child.descendants);
  return Ok();
}

void internal::trackDescendants(Child& child) {
  const auto now = Clock::now();
  if (now < child.next_track) return;
  // A walk of /proc costs about a millisecond; once a second keeps a service's cost far
  // below its own, and a descendant that lives longer than that is known here even
  // after its parent has exited.
  child.next_track = now + std::chrono::seconds(1);
  const std::vector<ProcessEntry> all = ListProcesses();
  std::lock_guard<std::mutex> lock(child.mu);
  // Forget what has ended, so a reused pid is never mistaken for a descendant.
  Known alive;
  ForEachKnown(all, child.descendants, [&](const ProcessEntry& e) {
    if (e.state != 'Z') alive.emplace_back(e.pid, e.start_time);
  });
  child.descendants = std::move(alive);
  (void)CollectTree(child.pid, all, child.descendants);
}

Status internal::reapChild(Child& child, int& exit_code) {
  return StatusFromWait(Reap(child.pid), exit_code);
}

void internal::enableSubreaper() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return;  // older kernels: groups only
    try {
      std::thread([] {
        for (;;) {
          std::this_thread::sleep_for(std::chrono::seconds(1));
          ReapOrphans();
        }
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: exited orphans stay zombies until orvane ends, which
      // costs a process table entry each and nothing else.
    }
  });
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

}  // namespace orvane::platform
