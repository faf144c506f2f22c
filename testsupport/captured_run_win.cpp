/*
 * Starts a program with its two output streams going to files in a temporary folder, waits for its
 * end and reads the files back. The helpers before RunCaptured build the child's environment block
 * and turn the line endings back. A start that fails returns early with failure set and code at
 * -1; a timeout also leaves code at -1 but still returns the output written until then.
 */
#include "captured_run.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <optional>

#include "inheritable_file.h"
#include "platform/fs.h"
#include "platform/process_internal.h"
#include "platform/win_util.h"
#include "temp_dir.h"

namespace orvane::testing {

namespace {

using platform::win::Narrow;
using platform::win::UniqueHandle;
using platform::win::Widen;

std::wstring lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// "PATH=C:\bin" gives "PATH" and "=C:=C:\x" gives "=C:". A text with no "=" after its first
// character comes back whole, so a bare "NAME" change still matches its entry.
std::wstring nameOf(const std::wstring& entry) {
  // An entry of a hidden per-drive folder ("=C:=C:\x") starts with its "=".
  const size_t eq = entry.find(L'=', 1);
  return entry.substr(0, eq);
}

// The inherited environment with the changes applied (names compare without regard to
// case, as Windows does), as the sorted block CreateProcessW takes.
std::wstring environmentBlock(const std::vector<std::string>& changes) {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  // Each string ends with a NUL and an empty string ends the block, so p steps over one string and
  // its NUL at a time.
  for (const wchar_t* p = block; p != nullptr && *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
  if (block != nullptr) FreeEnvironmentStringsW(block);
  for (const std::string& change : changes) {
    const std::wstring wide = Widen(change);
    const std::wstring name = lower(nameOf(wide));
    // Both kinds of change drop the old entry first, so the last change to a name wins: "A=1" then
    // "a=2" leaves only "a=2".
    std::erase_if(entries, [&](const std::wstring& e) { return lower(nameOf(e)) == name; });
    // A bare "NAME" adds nothing, so the variable stays removed, while "NAME=" sets it to an empty
    // value.
    if (wide.find(L'=', 1) != std::wstring::npos) entries.push_back(wide);
  }
  std::sort(entries.begin(), entries.end(),
            [](const std::wstring& a, const std::wstring& b) { return lower(nameOf(a)) < lower(nameOf(b)); });
  std::wstring out;
  for (const std::wstring& e : entries) {
    out += e;
    out += L'\0';
  }
  out += L'\0';
  return out;
}

// The C runtime writes a redirected standard stream in text mode, each line feed as CR
// LF; the tests compare texts with plain line feeds on every platform.
std::string withLineFeeds(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR right before a line feed is dropped: "a\r\nb" becomes "a\nb", a lone CR stays, and
    // "\r\r\n" becomes "\r\n".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

CapturedRun RunCaptured(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        const std::string& dir, std::chrono::seconds timeout) {
  CapturedRun run;
  // Declared outside the block below, so it stays in scope until both files have been read.
  TempDir capture;
  const std::string out_path = capture.Path("out");
  const std::string err_path = capture.Path("err");
  {
    std::wstring program = Widen(argv.at(0));
    if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) program += L".exe";
    auto line = platform::internal::windowsCommandLine(argv, false);
    if (!line.has_value()) {
      run.failure = line.error().Message();
      return run;
    }
    std::wstring command_line = Widen(*line);
    UniqueHandle in = InheritableFile("NUL", false);
    UniqueHandle out = InheritableFile(out_path, true);
    UniqueHandle err = InheritableFile(err_path, true);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.get();
    si.hStdOutput = out.get();
    si.hStdError = err.get();
    std::wstring block = environmentBlock(env);
    const std::wstring wide_dir = Widen(dir);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, block.data(),
                        dir.empty() ? nullptr : wide_dir.c_str(), &si, &pi)) {
      run.failure = "CreateProcessW " + Narrow(program) + ": " + platform::win::SystemMessage(GetLastError());
      return run;
    }
    UniqueHandle process(pi.hProcess);
    UniqueHandle thread(pi.hThread);
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    if (WaitForSingleObject(process.get(), static_cast<DWORD>(limit)) != WAIT_OBJECT_0) {
      TerminateProcess(process.get(), 1);
      // Termination is asynchronous; without this wait the files could be read while the process
      // is still ending.
      WaitForSingleObject(process.get(), INFINITE);
      run.failure = "did not end within the time limit";
    } else {
      DWORD code = 0;
      GetExitCodeProcess(process.get(), &code);
      run.code = static_cast<int>(code);
    }
  }
  run.out = withLineFeeds(fs::ReadFile(out_path).value_or(""));
  run.err = withLineFeeds(fs::ReadFile(err_path).value_or(""));
  return run;
}

}  // namespace orvane::testing
