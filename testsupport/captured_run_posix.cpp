#include "captured_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/fs.h"
#include "platform/process.h"

namespace orvane::testing {

CapturedRun RunCaptured(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        const std::string& dir, std::chrono::seconds timeout) {
  char tmpl[] = "/tmp/orvane-cli-out-XXXXXX";
  const std::string capture = mkdtemp(tmpl);
  platform::RunOptions options;
  // The shell only points the two streams at their files and then becomes the program.
  options.argv = {"/bin/sh", "-c", "exec \"$@\" >\"$OUT\" 2>\"$ERR\"", "sh"};
  options.argv.insert(options.argv.end(), argv.begin(), argv.end());
  options.env = env;
  options.env.push_back("OUT=" + capture + "/out");
  options.env.push_back("ERR=" + capture + "/err");
  options.dir = dir;
  options.timeout = timeout;
  platform::RunResult r = platform::Run(options);
  CapturedRun run;
  run.out = fs::ReadFile(capture + "/out").value_or("");
  run.err = fs::ReadFile(capture + "/err").value_or("");
  run.code = r.exit_code;
  // What the shell itself said (a program that could not start).
  run.failure = r.output;
  std::remove((capture + "/out").c_str());
  std::remove((capture + "/err").c_str());
  ::rmdir(capture.c_str());
  return run;
}

}  // namespace orvane::testing
