// Helpers shared by the Windows implementations of the platform headers: UTF-8 and
// UTF-16 conversion, long-path forms and error texts. Included only by *_win.cpp.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::platform::win {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The path in the form the wide file API accepts at any length: absolute paths longer
// than MAX_PATH allows get the "\\?\" (or "\\?\UNC\") prefix, with forward slashes
// turned into backslashes, since the prefix turns off every other normalisation.
std::wstring FilePath(std::string_view path);

// The errno value closest to a Windows error code (ENOENT for a missing file or
// folder), 0 when there is none.
int ErrnoFromWin(DWORD code);

// "<op> <path>: <text>" with the C library's text for the matching errno (so messages
// read as on other platforms), or the system's own text when there is no match. Kind
// NotFound for a missing file or folder, Io otherwise.
Error FromWin(std::string_view op, std::string_view path, DWORD code);

// The system's message for a Windows error code, without the trailing line break.
std::string SystemMessage(DWORD code);

// The path of an open file or directory as the system records it now, without the
// long-path prefix. Fails with "<op> <shown>: ..." as FromWin.
Result<std::string> FinalPath(HANDLE h, std::string_view op, std::string_view shown);

// An owned kernel handle, closed when it goes out of scope.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr; }
  HANDLE Release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void Reset(HANDLE h = nullptr) {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = (h == INVALID_HANDLE_VALUE) ? nullptr : h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace orvane::platform::win
