/*
 * Picks the command from the first argument, parses the rest as its options and turns the result
 * into an exit status. Main handles a missing or unknown word itself; scan and serve share one
 * path: commandOptions builds the set, parseCommandOptions fills it or ends the run, and finish
 * maps the command's Status.
 */
#include "cli/command_line.h"

#include <cstdio>
#include <optional>

#include "cli/flags.h"
#include "cli/output.h"
#include "cli/serve.h"

namespace orvane::cli {

namespace {

constexpr std::string_view kConfigOption = "config";
constexpr std::string_view kConfigDescription = "Path to config file";

// Both commands take the same single option; each set is named after its command.
OptionSet commandOptions(std::string_view command) {
  OptionSet set;
  set.name = command;
  set.options.push_back(TextOption{std::string(kConfigOption), std::string(kConfigDescription), ""});
  return set;
}

// Parses the command's options; an exit status when the process must end here.
std::optional<int> parseCommandOptions(OptionSet& set, const std::vector<std::string>& args) {
  const ParseResult parsed = ParseOptions(set, args);
  switch (parsed.outcome) {
    case ParseOutcome::kOk:
      return std::nullopt;
    case ParseOutcome::kHelp:
      WriteOut(stdout, Usage(set));
      return kExitOk;
    case ParseOutcome::kError:
      WriteOut(stderr, parsed.message + "\n" + Usage(set));
      return kExitUsage;
  }
  // Reached only if outcome holds none of the values above; it then counts as a usage error.
  return kExitUsage;
}

int finish(const Status& status) {
  if (status) return kExitOk;
  WriteOut(stderr, status.error().Message() + "\n");
  return kExitFailure;
}

}  // namespace

int Main(const std::vector<std::string>& args, const ScanOptions& scan_options) {
  if (args.empty()) {
    WriteOut(stdout, std::string(kUsageLine) + "\n");
    return kExitFailure;
  }
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());

  if (command == "scan" || command == "serve") {
    OptionSet options = commandOptions(command);
    // A status here means that help or an option error was already printed, so the command must
    // not start.
    if (auto status = parseCommandOptions(options, rest)) return *status;
    const std::string config_path = options.Value(kConfigOption);
    int code = command == "scan" ? finish(runScan(config_path, scan_options)) : finish(runServe(config_path));
    // Pushes out buffered standard output before the code goes back to the caller.
    std::fflush(stdout);
    return code;
  }

  WriteOut(stdout, "unknown command: " + command + "\n");
  return kExitFailure;
}

}  // namespace orvane::cli
