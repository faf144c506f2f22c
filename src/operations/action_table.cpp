#include "operations/action_table.h"

#include "base/quote.h"

namespace orvane::operations {

const ActionCommand* internal::findActionCommand(std::string_view kind) {
  for (const ActionCommand& command : internal::actionCommands) {
    if (command.kind == kind) return &command;
  }
  return nullptr;
}

std::vector<std::string> internal::actionArgv(const ActionCommand& command) {
  std::vector<std::string> argv{std::string(command.program)};
  for (std::string_view arg : command.args) argv.emplace_back(arg);
  return argv;
}

Status ValidateAction(std::string_view kind) {
  if (internal::findActionCommand(kind) == nullptr) {
    return Fail("unsupported action kind " + Quote(kind), ErrorKind::Invalid);
  }
  return Ok();
}

bool IsLongRunningAction(std::string_view kind) {
  const ActionCommand* command = internal::findActionCommand(kind);
  return command != nullptr && command->long_running;
}

}  // namespace orvane::operations
