// Looking at processes a test started through orvane: whether one still runs, and the
// process ID a fake program wrote down.
#pragma once

#include <sys/types.h>

#include <string>

namespace orvane::testing {

// True when the process no longer runs: gone, or a zombie nobody has reaped yet (an
// orphan waits for its new parent to reap it).
bool ProcessDead(pid_t pid);

// True when the process is gone altogether: on POSIX systems ended and reaped by its
// parent (a zombie still counts as there), on Windows, which keeps no zombies, ended.
bool ProcessReaped(pid_t pid);

// The process ID written into the file at `path`, once the file exists (waiting for it
// with WaitUntil's limit); 0 when it never appears or holds no number.
pid_t ReadPidFile(const std::string& path);

}  // namespace orvane::testing
