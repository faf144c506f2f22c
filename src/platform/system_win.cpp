#include "platform/system.h"

#include <windows.h>

#include <vector>

#include "platform/win_util.h"

namespace orvane::platform {

Result<std::string> ExecutablePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  while (true) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Fail(win::FromWin("GetModuleFileName", "", GetLastError()));
    if (n < buf.size()) return win::Narrow(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

Result<std::string> HomeDir() {
  // The user profile folder, as the shell and every console program take it.
  const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (n > 1) {
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(L"USERPROFILE", value.data(), n);
    value.resize(got);
    if (!value.empty()) return win::Narrow(value);
  }
  return Fail("%userprofile% is not defined", ErrorKind::NotFound);
}

std::vector<std::string> EnvironmentEntries() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; p != nullptr && *p != L'\0'; p += wcslen(p) + 1) {
    // Entries such as "=C:=C:\dir" are the shell's per-drive folders, not variables.
    if (*p != L'=') entries.push_back(win::Narrow(p));
  }
  if (block != nullptr) FreeEnvironmentStringsW(block);
  return entries;
}

}  // namespace orvane::platform
