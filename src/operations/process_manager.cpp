#include "operations/process_manager.h"

#include <map>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/quote.h"
#include "operations/action_table.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace orvane::operations {

namespace {

// One started child: its status (guarded by the manager lock), its handle and its log.
struct managedProcess {
  ProcessStatus status;
  std::unique_ptr<platform::ManagedChild> cmd;
  std::shared_ptr<internal::boundedLog> log;
};

using Entry = std::shared_ptr<managedProcess>;

// Forced end of a process and all of its descendants. A managed child leads its own
// process group, and what it starts (the program `go run` compiled, say) stays in that
// group, so one SIGKILL to the group ends the whole tree at once. Fails with the
// system's message ("kill <pid>: <reason>").
orvane::Status terminateProcess(platform::ManagedChild& process) { return process.KillGroup(); }

Error unavailable() { return Error("process manager is unavailable", ErrorKind::Unavailable); }

}  // namespace

size_t internal::boundedLog::Write(std::string_view data) {
  std::lock_guard<std::mutex> lock(mu_);
  if (data.size() >= max_) {
    data_.assign(data.substr(data.size() - max_));
  } else {
    data_.append(data);
    if (data_.size() > max_) data_.erase(0, data_.size() - max_);
  }
  return data.size();
}

std::string internal::boundedLog::String() const {
  std::lock_guard<std::mutex> lock(mu_);
  return data_;
}

std::string internal::processKey(std::string_view project_id, std::string_view kind) {
  std::string key;
  key.reserve(project_id.size() + 1 + kind.size());
  key.append(project_id).push_back('\0');
  key.append(kind);
  return key;
}

struct ProcessManager::State {
  std::mutex mu;
  std::map<std::string, Entry> processes;  // guarded by mu; entries are never removed
  // The waiter thread of each key's latest entry, guarded by mu. An older waiter is
  // joined when a new start replaces its entry, the rest when the manager goes.
  std::map<std::string, std::thread> waiters;

  ~State() {
    stopAll();
    std::map<std::string, std::thread> remaining;
    {
      std::lock_guard<std::mutex> lock(mu);
      remaining.swap(waiters);
    }
    for (auto& [key, waiter] : remaining) waiter.join();
  }

  void stopAll() {
    std::vector<Entry> running;
    {
      std::lock_guard<std::mutex> lock(mu);
      for (const auto& [key, entry] : processes) {
        if (entry->status.Running && entry->cmd) running.push_back(entry);
      }
    }
    for (const Entry& entry : running) (void)terminateProcess(*entry->cmd);
  }

  // The waiter of one started child: records the exit, unless a newer start has
  // replaced the entry meanwhile (entries are compared by reference).
  void wait(const std::string& key, const Entry& entry) {
    const orvane::Status exited = entry->cmd->Wait();  // also drains the output into the log
    std::lock_guard<std::mutex> lock(mu);
    auto it = processes.find(key);
    if (it == processes.end() || it->second != entry) return;
    ProcessStatus& status = entry->status;
    status.Running = false;
    status.PID = 0;
    status.StoppedAt = Time::Now();
    if (!exited) status.Error = exited.error().Message();
  }
};

ProcessManager NewProcessManager() { return ProcessManager(std::make_shared<ProcessManager::State>()); }

orvane::Status ProcessManager::Start(std::string_view project_id, const std::string& project_dir,
                                     std::string_view kind) const {
  if (!state_) return Fail(unavailable());
  const ActionCommand* command = internal::findActionCommand(kind);
  if (command == nullptr || !command->long_running) {
    return Fail("action " + Quote(kind) + " cannot be started as a service", ErrorKind::Invalid);
  }
  auto info = fs::Stat(project_dir);
  if (!info || !info->is_dir) return Fail("project directory is unavailable", ErrorKind::NotFound);

  const std::string key = internal::processKey(project_id, kind);
  std::thread replaced_waiter;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    auto existing = state_->processes.find(key);
    if (existing != state_->processes.end() && existing->second->status.Running) {
      return Fail("action is already running", ErrorKind::Conflict);
    }

    // Started under the lock, so two concurrent starts of one key cannot both succeed.
    auto log = std::make_shared<internal::boundedLog>(kMaxProcessLog);
    auto child = platform::ManagedChild::Start(internal::actionArgv(*command), project_dir,
                                               [log](std::string_view data) { log->Write(data); });
    if (!child) return FailWrap("start " + std::string(kind), std::move(child).error());

    auto entry = std::make_shared<managedProcess>();
    entry->status.ProjectID = std::string(project_id);
    entry->status.Kind = std::string(kind);
    entry->status.Running = true;
    entry->status.PID = static_cast<int>((*child)->Pid());
    entry->status.StartedAt = Time::Now();
    entry->cmd = std::move(*child);
    entry->log = std::move(log);

    std::thread waiter;
    try {
      waiter = std::thread([state = state_.get(), key, entry] { state->wait(key, entry); });
    } catch (const std::system_error& e) {
      // Nobody could ever see this child end, so it must not run at all. The group is
      // killed; the handle reaps the child when it goes out of scope.
      (void)entry->cmd->KillGroup();
      return Fail(Error::Wrap("start " + std::string(kind),
                              Error(std::string("waiter: ") + e.what(), ErrorKind::StartError)));
    }
    state_->processes[key] = entry;
    if (auto old = state_->waiters.find(key); old != state_->waiters.end()) {
      replaced_waiter = std::move(old->second);
    }
    state_->waiters[key] = std::move(waiter);
  }
  // The replaced entry had ended, so its waiter has done its work and only returns.
  if (replaced_waiter.joinable()) replaced_waiter.join();
  return Ok();
}

orvane::Status ProcessManager::Stop(std::string_view project_id, std::string_view kind) const {
  if (!state_) return Fail(unavailable());
  Entry entry;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    auto it = state_->processes.find(internal::processKey(project_id, kind));
    if (it != state_->processes.end() && it->second->status.Running && it->second->cmd) {
      entry = it->second;
      // Marked before the termination, so that the waiter, which may see the exit at
      // once, already finds the end asked for.
      entry->status.StopRequested = true;
    }
  }
  if (!entry) return Fail("action is not running", ErrorKind::Conflict);
  // Outside the lock: ending a tree may take a while, and the waiter needs the lock to
  // record the exit.
  if (orvane::Status ended = terminateProcess(*entry->cmd); !ended) {
    std::lock_guard<std::mutex> lock(state_->mu);
    entry->status.StopRequested = false;
    return FailWrap("stop " + std::string(kind), std::move(ended).error());
  }
  return Ok();
}

ProcessStatus ProcessManager::Status(std::string_view project_id, std::string_view kind) const {
  ProcessStatus status;
  if (state_) {
    std::lock_guard<std::mutex> lock(state_->mu);
    auto it = state_->processes.find(internal::processKey(project_id, kind));
    if (it != state_->processes.end()) {
      status = it->second->status;
      status.Log = it->second->log->String();  // log lock inside the manager lock
      return status;
    }
  }
  status.ProjectID = std::string(project_id);
  status.Kind = std::string(kind);
  return status;
}

void ProcessManager::StopAll() const {
  if (state_) state_->stopAll();
}

}  // namespace orvane::operations
