// The parts of child processes that are the same on every platform (see
// process_internal.h); the system calls are in process_posix.cpp and process_win.cpp.
#include "platform/process.h"

#include <algorithm>

#include "base/quote.h"
#include "platform/process_internal.h"

namespace orvane::platform {

namespace internal {

std::optional<Clock::time_point> runDeadline(const RunOptions& options) {
  std::optional<Clock::time_point> deadline = options.ctx.Deadline();
  if (options.timeout > Clock::duration::zero()) {
    const auto own = Clock::now() + options.timeout;
    if (!deadline || own < *deadline) deadline = own;
  }
  return deadline;
}

Clock::duration pumpState::nextWait(Clock::time_point now, Clock::duration tick,
                                    Clock::duration killed_poll) const {
  Clock::duration wait = tick;
  if (exited) wait = std::min<Clock::duration>(wait, exit_time + kWaitDelay - now);
  if (killed) wait = std::min<Clock::duration>(wait, killed_poll);
  return std::max<Clock::duration>(wait, Clock::duration::zero());
}

Error startError(std::string message, int err) {
  return Error(std::move(message), ErrorKind::StartError, err);
}

Result<std::string> searchPath(const std::string& file, std::string_view path, const pathSearch& rules) {
  size_t start = 0;
  while (!path.empty() && start <= path.size()) {
    size_t end = path.find(rules.list_separator, start);
    if (end == std::string_view::npos) end = path.size();
    std::string dir(path.substr(start, end - start));
    start = end + 1;
    if (dir.empty()) {
      if (!rules.empty_entry_is_cwd) continue;
      dir = ".";
    }
    if (std::optional<std::string> found = rules.find(dir, file)) {
      if (!rules.is_absolute(*found)) {
        return Fail(startError("exec: " + Quote(file) +
                               ": cannot run executable found relative to current directory"));
      }
      return *found;
    }
  }
  return Fail(
      startError("exec: " + Quote(file) + ": executable file not found in " + std::string(rules.variable)));
}

std::string quoteWindowsArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal except before a double quote, where each stands for
    // half of itself.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

Result<std::string> windowsCommandLine(const std::vector<std::string>& argv, bool batch) {
  std::string line;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line += ' ';
    if (batch && i > 0) {
      if (argv[i].find_first_of("\"%\r\n") != std::string::npos) {
        return Fail(startError("exec: " + Quote(argv[0]) + ": argument " + Quote(argv[i]) +
                               " cannot be passed safely to a batch file"));
      }
      line += '"' + argv[i] + '"';
    } else {
      line += quoteWindowsArgument(argv[i]);
    }
  }
  return line;
}

}  // namespace internal

using internal::Clock;

namespace {

// Cuts the oldest bytes of result's output so that at most `keep` remain (keep 0: no
// limit), counting them in output_dropped.
void dropOldest(RunResult& result, size_t keep) {
  if (keep == 0 || result.output.size() <= keep) return;
  const size_t cut = result.output.size() - keep;
  result.output.erase(0, cut);
  result.output_dropped += cut;
}

}  // namespace

RunResult Run(const RunOptions& options) {
  RunResult result;
  if (Status alive = options.ctx.Err(); !alive) {
    result.status = std::move(alive);
    return result;
  }
  const std::optional<Clock::time_point> deadline = internal::runDeadline(options);

  auto child = internal::startChild(options.argv, options.dir, options.env, internal::childKind::run);
  if (!child) {
    result.status = Fail(std::move(child).error());
    return result;
  }
  auto check_kill = [&] {
    const bool due = (deadline && Clock::now() >= *deadline) || options.ctx.Done();
    if (due) (void)internal::killTree(**child);
    return due;
  };
  auto tick = [&]() -> Clock::duration {
    Clock::duration wait = internal::kTick;
    if (deadline) wait = std::min<Clock::duration>(wait, *deadline - Clock::now());
    return wait;
  };
  internal::pumpOutput(
      **child,
      [&](std::string_view data) {
        result.output.append(data);
        // Cut in batches: the output grows to twice the limit before it is cut back to the
        // limit, so each byte is moved a bounded number of times however long the child
        // writes.
        if (options.max_output > 0 && result.output.size() > 2 * options.max_output) {
          dropOldest(result, options.max_output);
        }
      },
      check_kill, tick);
  dropOldest(result, options.max_output);
  result.status = internal::reapChild(**child, result.exit_code);
  return result;
}

Result<std::unique_ptr<ManagedChild>> ManagedChild::Start(const std::vector<std::string>& argv,
                                                          const std::string& dir, OutputSink sink,
                                                          const std::vector<std::string>& env) {
  internal::enableSubreaper();
  auto child = TRY(internal::startChild(argv, dir, env, internal::childKind::managed));
  return std::unique_ptr<ManagedChild>(new ManagedChild(std::move(child), std::move(sink)));
}

ManagedChild::ManagedChild(std::unique_ptr<internal::Child, internal::ChildDeleter> child, OutputSink sink)
    : child_(std::move(child)), sink_(std::move(sink)) {}

pid_t ManagedChild::Pid() const { return internal::childPid(*child_); }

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
  auto tick = [this] {
    internal::trackDescendants(*child_);
    return Clock::duration(internal::kTick);
  };
  internal::pumpOutput(*child_, sink, check_kill, tick);
  int exit_code = -1;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Whatever the child left running ends with it: once the child is gone, nothing
    // could stop those later. The child is not reaped yet, so its process ID (and
    // group) cannot have been taken by another process.
    (void)internal::killTree(*child_);
    result_ = internal::reapChild(*child_, exit_code);
    reaped_ = true;
  }
  waited_ = true;
  return result_;
}

Status ManagedChild::KillGroup() {
  std::lock_guard<std::mutex> lock(mu_);
  killed_.store(true);
  if (reaped_) return Ok();
  return internal::killTree(*child_);
}

}  // namespace orvane::platform
