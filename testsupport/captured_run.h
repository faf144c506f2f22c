// Running a program with its standard output and standard error captured apart, for
// tests of a command line (orvane's own run of a child merges the two). Each stream goes
// to a file of its own, so its content is exactly what the program wrote to it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace orvane::testing {

struct CapturedRun {
  std::string out;      // standard output
  std::string err;      // standard error
  int code = -1;        // exit status; -1 when the program did not start or end in time
  std::string failure;  // why it did not start or end, else empty
};

// Runs argv (argv[0] a path; on Windows ".exe" may be left out) in `dir` (empty: the
// current folder) with standard input empty, the inherited environment plus `env`
// ("NAME=value" sets, "NAME" removes) and waits at most `timeout`, ending the program
// after it. On Windows, where the C runtime writes CR LF for each line feed of a
// redirected stream, both texts come back with plain line feeds.
CapturedRun RunCaptured(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        const std::string& dir, std::chrono::seconds timeout);

}  // namespace orvane::testing
