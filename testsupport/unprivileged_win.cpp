#include "unprivileged.h"

// Windows has no unprivileged account a test could switch to the way a POSIX test
// becomes "nobody", and Wine does not enforce access control lists at all: every case
// that needs a refused access is POSIX-only, and these never run such a check.
namespace orvane::testing {

bool CanDropPrivileges() { return false; }

bool RunUnprivileged(const std::function<bool()>&) { return false; }

void OpenForOthers(const std::string&) {}

}  // namespace orvane::testing
