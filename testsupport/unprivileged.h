// Running a piece of a test as an unprivileged user: permission bits stop only such a
// user, and the tests usually run as root.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace orvane::testing {

// True when this process can run code as user "nobody" (or already is unprivileged).
bool CanDropPrivileges();

// Runs check in a forked child as user "nobody" (as the current user when that is not
// root) and returns what it returned; a child that could not drop its privileges or
// crashed gives false. The parent's files stay the parent's: make what the child must
// reach readable first (see OpenForOthers).
//
// The child is a fork of a possibly multi-threaded test: a lock that another thread
// held at that moment stays taken in the child forever. glibc's allocator guards
// against that, AddressSanitizer's (GCC 12) does not, so under it a thread that was
// starting or allocating when the fork came can hang the child. Fork while the other
// threads are idle, or start the child first (UnprivilegedChild).
bool RunUnprivileged(const std::function<bool()>& check);

// check running in a child as "nobody" (as RunUnprivileged) while the parent goes on:
// start it before the parent starts threads of its own, then talk to it (over a pipe
// made before, or a socket) and Wait for its answer.
class UnprivilegedChild {
 public:
  explicit UnprivilegedChild(const std::function<bool()>& check);
  ~UnprivilegedChild();
  UnprivilegedChild(const UnprivilegedChild&) = delete;
  UnprivilegedChild& operator=(const UnprivilegedChild&) = delete;

  // Waits for the child to end and returns what check returned (false when it could
  // not start, drop its privileges, or crashed). Later calls return the same.
  bool Wait();

 private:
  pid_t pid_ = -1;
  bool result_ = false;
};

// Gives path and each of its parents below the system's temporary directory read and
// search permission for everyone, so that the unprivileged child can
// reach a temporary tree (mkdtemp makes directories private to their owner).
void OpenForOthers(const std::string& path);

}  // namespace orvane::testing
