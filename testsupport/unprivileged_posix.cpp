/*
 * Runs a check in a forked child under another user and carries its answer back as the exit
 * status. Waiting happens once, at the latest in the destructor, so no zombie is left.
 */
#include "unprivileged.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace orvane::testing {

namespace {
constexpr uid_t kNobody = 65534;
}

bool CanDropPrivileges() {
  // Tries a real drop in a child, leaving this process's own user unchanged.
  return RunUnprivileged([] { return true; });
}

bool RunUnprivileged(const std::function<bool()>& check) { return UnprivilegedChild(check).Wait(); }

UnprivilegedChild::UnprivilegedChild(const std::function<bool()>& check) {
  pid_ = fork();
  if (pid_ == 0) {
    // The group must change first, because after setuid the process may no longer change it.
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
    _exit(check() ? 0 : 1);
  }
}

UnprivilegedChild::~UnprivilegedChild() { (void)Wait(); }

bool UnprivilegedChild::Wait() {
  // Covers a failed fork and a child already reaped; both return the stored result.
  if (pid_ <= 0) return result_;
  int status = 0;
  pid_t waited = waitpid(pid_, &status, 0);
  pid_ = -1;
  result_ = waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result_;
}

void OpenForOthers(const std::string& path) {
  // Only what lies below the temporary directory is touched, never a system folder.
  std::error_code ec;
  std::string top = std::filesystem::temp_directory_path(ec).string();
  if (ec || top.empty()) return;
  if (top.back() != '/') top += '/';
  std::string p = path;
  while (p.size() > top.size() && p.compare(0, top.size(), top) == 0) {
    struct stat st;
    // Adds bits without removing others: 0700 becomes 0755.
    if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) chmod(p.c_str(), (st.st_mode & 07777) | 0555);
    // Steps up one folder: "/tmp/a/b", then "/tmp/a", then "/tmp", which is shorter than "/tmp/"
    // and ends the loop.
    p.resize(p.rfind('/'));
  }
}

}  // namespace orvane::testing
