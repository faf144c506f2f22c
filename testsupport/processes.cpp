#include "processes.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "wait_until.h"

namespace orvane::testing {

pid_t ReadPidFile(const std::string& path) {
  pid_t pid = 0;
  // The name as UTF-8 on every platform (Windows would read a narrow one in its code page).
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  if (!WaitUntil([&] { return std::filesystem::exists(file); })) return 0;
  std::ifstream(file) >> pid;
  return pid;
}

}  // namespace orvane::testing
