/*
 * Turns an action name and a directory into commands and starts the first one that will run.
 * commandSpecs picks the setting and the default that belong to the action, and Open hands the
 * candidates to platform::StartDetached in order, stopping at the first success. The calls share
 * only the settings in cfg_, which both methods just read.
 */
#include "launcher/launcher.h"

#include <optional>
#include <utility>

#include "base/quote.h"
#include "launcher/defaults.h"
#include "platform/process.h"

namespace orvane::launcher {

namespace {

// Wraps a platform command in a list of one, so that all four actions return the same type; an
// error passes through unchanged.
Result<std::vector<internal::commandSpec>> single(Result<internal::commandSpec> cmd) {
  if (!cmd) return Fail(std::move(cmd).error());
  return std::vector<internal::commandSpec>{std::move(*cmd)};
}

}  // namespace

Result<std::vector<internal::commandSpec>> Service::commandSpecs(std::string_view action,
                                                                 const std::string& dir) const {
  if (action == kVSCode) {
    return internal::editorCommandSpecs(cfg_.VSCode.Enabled, cfg_.VSCode.Command, "code", dir);
  }
  if (action == kSublime) {
    return internal::editorCommandSpecs(cfg_.Sublime.Enabled, cfg_.Sublime.Command, "subl", dir);
  }
  if (action == kTerminal) {
    return single(internal::platformCommand(cfg_.Terminal.Enabled, cfg_.Terminal.Command, {dir},
                                            internal::terminalDefaults(dir)));
  }
  if (action == kExplorer) {
    return single(internal::platformCommand(cfg_.Explorer.Enabled, cfg_.Explorer.Command, {dir},
                                            internal::explorerDefaults(dir)));
  }
  return Fail("unsupported launcher action " + Quote(action), ErrorKind::Invalid);
}

Status Service::Open(std::string_view action, const std::string& dir) const {
  const std::vector<internal::commandSpec> candidates = TRY(commandSpecs(action, dir));
  const std::string context = "start " + std::string(action);
  std::optional<Error> last_error;
  for (const internal::commandSpec& candidate : candidates) {
    std::vector<std::string> argv;
    argv.reserve(candidate.args.size() + 1);
    // The program goes first, then its arguments: wt.exe with -d and /p becomes wt.exe, -d, /p.
    argv.push_back(candidate.name);
    argv.insert(argv.end(), candidate.args.begin(), candidate.args.end());
    Status started = platform::StartDetached(argv, dir);
    if (started) return Ok();
    // A later failure replaces an earlier one, so the caller gets the last candidate's error.
    last_error = std::move(started).error();
  }
  if (last_error) return FailWrap(context, std::move(*last_error));
  return Fail(context + ": no launcher candidates", ErrorKind::Unavailable);
}

}  // namespace orvane::launcher
