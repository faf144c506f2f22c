#include "processes.h"

#include <windows.h>

namespace orvane::testing {

bool ProcessDead(pid_t pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  // No process of that ID is left to open: it ended and its last handle was closed.
  if (h == nullptr) return true;
  const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

bool ProcessReaped(pid_t pid) { return ProcessDead(pid); }

}  // namespace orvane::testing
