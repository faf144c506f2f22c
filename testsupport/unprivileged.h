// Running a piece of a test as an unprivileged user: permission bits stop only such a
// user, and the tests usually run as root.
#pragma once

#include <functional>
#include <string>

namespace orvane::testing {

// True when this process can run code as user "nobody" (or already is unprivileged).
bool CanDropPrivileges();

// Runs check in a forked child as user "nobody" (as the current user when that is not
// root) and returns what it returned; a child that could not drop its privileges or
// crashed gives false. The parent's files stay the parent's: make what the child must
// reach readable first (see OpenForOthers).
bool RunUnprivileged(const std::function<bool()>& check);

// Gives path and each of its parents below the system's temporary directory read and
// search permission for everyone, so that the unprivileged child can
// reach a temporary tree (mkdtemp makes directories private to their owner).
void OpenForOthers(const std::string& path);

}  // namespace orvane::testing
