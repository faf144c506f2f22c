#include "operations/action_run.h"

#include <utility>

#include "operations/action_table.h"
#include "platform/process.h"

namespace orvane::operations {

std::string internal::keepTail(std::string output, size_t max) {
  if (output.size() > max) output.erase(0, output.size() - max);
  return output;
}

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
  platform::RunResult result = platform::Run(options);

  run.output = internal::keepTail(std::move(result.output), kMaxActionOutput);
  if (!result.ok()) run.status = Fail(Error::Wrap(kind, std::move(result.status).error()));
  return run;
}

ActionRun RunAction(const Context& ctx, std::string_view project_dir, std::string_view kind) {
  return runActionWithLimit(ctx, project_dir, kind, kActionTimeLimit);
}

}  // namespace orvane::operations
