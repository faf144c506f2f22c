#include "base/strings.h"
#include "git/internal.h"

namespace orvane::git::internal {

std::vector<std::string> commandArgs(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 6);
  argv.emplace_back("git");
  argv.emplace_back("-c");
  argv.emplace_back("safe.directory=" + dir);
  // A scanned repository may be anyone's: its own configuration must not name a
  // command that git then runs (core.fsmonitor runs during status).
  argv.emplace_back("-c");
  argv.emplace_back("core.fsmonitor=false");
  // A background status must not take the index lock the user's git commands need.
  argv.emplace_back("--no-optional-locks");
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

platform::RunResult run(const Client& client, const Context& ctx, const std::string& dir,
                        const std::vector<std::string>& args) {
  platform::RunOptions options;
  options.argv = commandArgs(dir, args);
  options.dir = dir;
  options.ctx = ctx;
  options.timeout = client.Timeout > Duration::zero() ? client.Timeout : kDefaultTimeout;
  return platform::Run(options);
}

Error commandError(std::string_view label, std::string_view output, const Error& err) {
  std::string text(label);
  text.append(": ").append(err.Message());
  const std::string_view trimmed = TrimSpace(output);
  if (!trimmed.empty()) text.append(": ").append(trimmed);
  return Error::WithCause(std::move(text), err);
}

bool isNotRepoOutput(std::string_view output, const Status& status) {
  return !status.has_value() && Contains(output, "not a git repository");
}

}  // namespace orvane::git::internal
