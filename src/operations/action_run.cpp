#include "operations/action_run.h"

#include <utility>

#include "operations/action_table.h"
#include "platform/process.h"

namespace orvane::operations {

ActionRun runActionWithLimit(const Context& ctx, std::string_view project_dir, std::string_view kind,
                             std::chrono::steady_clock::duration limit) {
  ActionRun run;
  const ActionCommand* command = internal::findActionCommand(kind);
  if (command == nullptr) {
    run.status = ValidateAction(kind);
    return run;
  }

  platform::RunOptions options;
  options.argv = internal::actionArgv(*command);
  options.dir = std::string(project_dir);
  // The limit is a context of its own, derived from the caller's, so that it ends with
  // this run whatever the outcome.
  options.ctx = ctx.WithTimeout(limit);
  // Only the tail is ever shown, so only the tail is kept while the child writes: a
  // run that prints gigabytes costs no more memory than one that prints a page.
  options.max_output = kMaxActionOutput;
  platform::RunResult result = platform::Run(options);

  run.output = std::move(result.output);
  run.output_dropped = result.output_dropped;
  if (!result.ok()) run.status = Fail(Error::Wrap(kind, std::move(result.status).error()));
  return run;
}

ActionRun RunAction(const Context& ctx, std::string_view project_dir, std::string_view kind) {
  return runActionWithLimit(ctx, project_dir, kind, kActionTimeLimit);
}

}  // namespace orvane::operations
