#include "operations/one_shot_runs.h"

#include <system_error>
#include <utility>

#include "base/quote.h"
#include "operations/action_run.h"
#include "operations/action_table.h"

namespace orvane::operations {

namespace {

// The output as the event shows it: a run that printed more than is kept says so first.
std::string shownOutput(const ActionRun& run) {
  if (run.output_dropped == 0) return run.output;
  return "[Frühere Ausgabe verworfen: " + std::to_string(run.output_dropped) + " Bytes]\n" + run.output;
}

}  // namespace

OneShotRuns::OneShotRuns(EventRecorder record, size_t max_running)
    : record_(std::move(record)), max_running_(max_running), runs_ctx_(Context::Background().WithCancel()) {}

OneShotRuns::~OneShotRuns() { Shutdown(); }

void OneShotRuns::reapFinished() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (!it->finished) {
      ++it;
      continue;
    }
    it->thread.join();  // its body is over; it only returns
    it = tasks_.erase(it);
  }
}

Status OneShotRuns::Start(std::string_view project_name, std::string_view project_dir,
                          std::string_view kind) {
  TRY(ValidateAction(kind));
  if (IsLongRunningAction(kind))
    return Fail("action " + Quote(kind) + " cannot be run once", ErrorKind::Invalid);

  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return Fail("server is shutting down", ErrorKind::Unavailable);
  reapFinished();
  // Every task left after reaping is still running.
  if (tasks_.size() >= max_running_) {
    return Fail("too many one-shot runs at once (at most " + std::to_string(max_running_) + ")",
                ErrorKind::Conflict);
  }

  const std::string name(project_name);
  const std::string kind_text(kind);
  record_("info", name + ": Aktion " + kind_text + " gestartet");

  auto slot = tasks_.emplace(tasks_.end());
  try {
    slot->thread = std::thread([this, slot, name, kind_text, dir = std::string(project_dir)] {
      const ActionRun run = RunAction(runs_ctx_, dir, kind_text);
      if (run.status) {
        record_("info", name + ": Aktion " + kind_text + " abgeschlossen");
      } else {
        record_("error", name + ": " + kind_text + " fehlgeschlagen: " + run.status.error().Message() + "\n" +
                             shownOutput(run));
      }
      std::lock_guard<std::mutex> done(mu_);
      slot->finished = true;
    });
  } catch (const std::system_error& e) {
    // The start was already recorded (before the task, so that it always comes before
    // the outcome); the outcome is recorded here instead.
    tasks_.erase(slot);
    Error err = Error::Wrap("start " + kind_text, Error(e.what(), ErrorKind::StartError));
    record_("error", name + ": " + kind_text + " fehlgeschlagen: " + err.Message() + "\n");
    return Fail(std::move(err));
  }
  return Ok();
}

size_t OneShotRuns::Running() const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t running = 0;
  for (const task& t : tasks_) running += t.finished ? 0 : 1;
  return running;
}

void OneShotRuns::Shutdown() {
  std::list<task> remaining;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    // Spliced, not copied: a task still holds its element, and splicing keeps it valid.
    remaining.splice(remaining.end(), tasks_);
  }
  // Every run's context ends, so each run kills its child's whole process group and
  // returns; its task then writes the closing event.
  runs_ctx_.Cancel();
  for (task& t : remaining) t.thread.join();
}

}  // namespace orvane::operations
