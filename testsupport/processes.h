// Looking at processes a test started through orvane (POSIX only): whether one still
// runs, and the process ID a fake program wrote down.
#pragma once

#include <sys/types.h>

#include <string>

namespace orvane::testing {

// True when the process no longer runs: gone, or a zombie nobody has reaped yet (an
// orphan waits for its new parent to reap it).
bool ProcessDead(pid_t pid);

// The process ID written into the file at `path`, once the file exists (waiting for it
// with WaitUntil's limit); 0 when it never appears or holds no number.
pid_t ReadPidFile(const std::string& path);

}  // namespace orvane::testing
