/*
 * Writes shell scripts that stand in for real programs, reads back the calls they recorded, and
 * changes environment variables for a limited time. Recording makes its script end each call with
 * a closing line, and Calls splits the file at that same line, so the two must change together.
 */
#include "fake_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvane::testing {

namespace {

// Written with a close-on-exec descriptor, so a child started meanwhile by another
// thread cannot hold it open and make the script busy ("Text file busy").
void WriteExecutable(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) throw std::runtime_error("open " + path);
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("write " + path);
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  ::chmod(path.c_str(), 0755);
}

}  // namespace

FakeProgram::FakeProgram(std::string_view name, std::string_view body)
    : dir_(std::make_unique<TempDir>()), path_(dir_->Path(name)) {
  std::string script = "#!/bin/sh\n";
  script.append(body);
  script.append("\n");
  WriteExecutable(path_, script);
}

FakeProgram FakeProgram::Recording(std::string_view name, std::string_view then) {
  // The folder must exist before calls_path() can name a file in it, so a script with an empty
  // body is written first and replaced below.
  FakeProgram fake(name, "");
  // One argument per line, NUL-free; a line "--end--" closes each call.
  std::string body = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + fake.calls_path() + "'\n" +
                     "printf '%s\\n' --end-- >> '" + fake.calls_path() + "'\n";
  // Runs after the call is recorded, so an "exit 3" in it does not lose the record.
  body.append(then);
  WriteExecutable(fake.path_, "#!/bin/sh\n" + body + "\n");
  return fake;
}

std::string FakeProgram::PathWithFake() const {
  const char* current = std::getenv("PATH");
  std::string path = dir();
  // An unset or empty PATH adds no ":", because an empty entry would mean the current folder.
  if (current != nullptr && *current != '\0') path.append(":").append(current);
  return path;
}

std::vector<std::vector<std::string>> FakeProgram::Calls() const {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(calls_path());
  std::string line;
  std::vector<std::string> current;
  while (std::getline(in, line)) {
    if (line == "--end--") {
      // A call without arguments gives an empty list; lines whose closing line has not been
      // written yet are left out, so WaitForCalls counts finished records only.
      calls.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  return calls;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied into a string, since setenv may invalidate the pointer from getenv. old_ stays empty
  // for an unset variable, which the destructor then unsets again.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace orvane::testing
