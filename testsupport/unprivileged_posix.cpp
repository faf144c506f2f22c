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
  return RunUnprivileged([] { return true; });
}

bool RunUnprivileged(const std::function<bool()>& check) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) chmod(p.c_str(), (st.st_mode & 07777) | 0555);
    p.resize(p.rfind('/'));
  }
}

}  // namespace orvane::testing
