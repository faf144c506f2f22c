#include "platform/win_util.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace orvane::platform::win {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::wstring FilePath(std::string_view path) {
  std::wstring wide = Widen(path);
  // Below this length every API takes the path as it is; the limit leaves room for
  // the 8.3 name and terminator that directory creation adds.
  if (wide.size() < 240 || wide.starts_with(L"\\\\?\\")) return wide;
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

int ErrnoFromWin(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
      return EPIPE;
    default:
      return 0;
  }
}

std::string SystemMessage(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf != nullptr) text = Narrow(std::wstring_view(buf, n));
  if (buf != nullptr) LocalFree(buf);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return text;
}

Error FromWin(std::string_view op, std::string_view path, DWORD code) {
  const int err = ErrnoFromWin(code);
  if (err != 0) return Error::FromErrno(op, path, err);
  std::string text(op);
  if (!path.empty()) text.append(" ").append(path);
  text.append(": ").append(SystemMessage(code));
  return Error(std::move(text), ErrorKind::Io, EIO);
}

Result<std::string> FinalPath(HANDLE h, std::string_view op, std::string_view shown) {
  // The longest path the system knows; some implementations report a short buffer by
  // an error instead of the size they need.
  std::wstring buf(32768, L'\0');
  const DWORD n =
      GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  if (n == 0 || n >= buf.size()) {
    const DWORD err = GetLastError();
    // Some implementations (Wine's) give up on paths beyond MAX_PATH. The name of the
    // open file within its volume, under the drive of the path it was opened by, is
    // the same answer for a drive path.
    std::wstring full(32768, L'\0');
    const DWORD full_n =
        GetFullPathNameW(Widen(shown).c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    std::vector<char> info(sizeof(FILE_NAME_INFO) + 65536);
    auto* name = reinterpret_cast<FILE_NAME_INFO*>(info.data());
    if (err == ERROR_MORE_DATA && full_n >= 2 && full[1] == L':' &&
        GetFileInformationByHandleEx(h, FileNameInfo, name, static_cast<DWORD>(info.size()))) {
      return Narrow(full.substr(0, 2) + std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t)));
    }
    return Fail(FromWin(op, shown, err));
  }
  buf.resize(n);
  // The answer carries the long-path prefix; the plain form is what every other path
  // in orvane looks like.
  if (buf.starts_with(L"\\\\?\\UNC\\")) {
    buf = L"\\\\" + buf.substr(8);
  } else if (buf.starts_with(L"\\\\?\\")) {
    buf = buf.substr(4);
  }
  return Narrow(buf);
}

}  // namespace orvane::platform::win
