/*
 * Opens a file through CreateFileW so that a child process can use it.
 */
#include "inheritable_file.h"

#include <windows.h>

namespace orvane::testing {

platform::win::UniqueHandle InheritableFile(const std::string& path, bool write) {
  // TRUE marks the handle inheritable, and the null descriptor leaves the default access rights.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return platform::win::UniqueHandle(
      CreateFileW(platform::win::Widen(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                  write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace orvane::testing
