// The private parts of the git client, declared here so the tests can pin
// them down. Not for use outside src/git.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "git/git.h"
#include "platform/process.h"

namespace orvane::git::internal {

// The argument vector of one git command in dir, program name first:
// git -c safe.directory=<dir> -c core.fsmonitor=false --no-optional-locks <args...>
std::vector<std::string> commandArgs(const std::string& dir, const std::vector<std::string>& args);

// Runs one git command in dir under the client's time limit (5 seconds when it is zero
// or negative) and the caller's context; returns the combined output and the outcome.
platform::RunResult run(const Client& client, const Context& ctx, const std::string& dir,
                        const std::vector<std::string>& args);

// "<label>: <err>: <trimmed output>", or "<label>: <err>" when the output is blank;
// err stays the cause.
Error commandError(std::string_view label, std::string_view output, const Error& err);

// True when the run failed and its output says "not a git repository".
bool isNotRepoOutput(std::string_view output, const Status& status);

struct BranchHeader {
  std::string branch;
  int64_t ahead = 0;
  int64_t behind = 0;

  friend bool operator==(const BranchHeader&, const BranchHeader&) = default;
};

// Branch, ahead and behind from the "## ..." header of `git status -b`.
BranchHeader parseBranchHeader(std::string_view line);

// The integer after the first occurrence of key, up to "," or "]"; 0 when key is
// missing or the text is no integer.
int64_t parseCounter(std::string_view text, std::string_view key);

}  // namespace orvane::git::internal
