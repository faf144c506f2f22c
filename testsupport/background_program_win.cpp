/*
 * Runs a child process through CreateProcessW and keeps its process handle. The handle stays
 * invalid when the command line cannot be built or the start fails, and Interrupt, Wait and the
 * destructor test it before acting. Wait sets the exited flag once the process has ended, after
 * which Interrupt and the destructor leave it alone.
 */
#include "background_program.h"

#include <windows.h>

#include "inheritable_file.h"
#include "platform/process_internal.h"
#include "platform/win_util.h"

namespace orvane::testing {

using platform::win::UniqueHandle;
using platform::win::Widen;

struct BackgroundProgram::State {
  UniqueHandle process;
  DWORD pid = 0;
  bool exited = false;
};

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::string& out,
                                     const std::string& err)
    : state_(std::make_unique<State>()) {
  std::wstring program = Widen(argv.at(0));
  // A missing "bin/tool" becomes "bin/tool.exe"; whether that one exists is left for
  // CreateProcessW to find out.
  if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) program += L".exe";
  auto line = platform::internal::windowsCommandLine(argv, false);
  if (!line.has_value()) return;
  std::wstring command_line = Widen(*line);
  UniqueHandle in = InheritableFile("NUL", false);
  UniqueHandle out_file = InheritableFile(out, true);
  UniqueHandle err_file = InheritableFile(err, true);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in.get();
  si.hStdOutput = out_file.get();
  si.hStdError = err_file.get();
  PROCESS_INFORMATION pi{};
  // The program shares the test's console, so that a console event can reach it.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                      nullptr, nullptr, &si, &pi)) {
    return;
  }
  CloseHandle(pi.hThread);
  state_->process = UniqueHandle(pi.hProcess);
  state_->pid = pi.dwProcessId;
}

BackgroundProgram::~BackgroundProgram() {
  if (state_->process.valid() && !state_->exited) {
    TerminateProcess(state_->process.get(), 1);
    // TerminateProcess only starts the ending, so this wait makes sure the process is gone before
    // the destructor goes on.
    WaitForSingleObject(state_->process.get(), INFINITE);
  }
}

bool BackgroundProgram::Started() const { return state_->process.valid(); }

int BackgroundProgram::Pid() const { return static_cast<int>(state_->pid); }

void BackgroundProgram::Interrupt() {
  // The process was started as the root of its own group, so its ID is also the group's.
  if (state_->process.valid() && !state_->exited) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, state_->pid);
}

int BackgroundProgram::Wait(std::chrono::milliseconds wait) {
  if (!state_->process.valid()) return -1;
  if (WaitForSingleObject(state_->process.get(), static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0)
    return -1;
  state_->exited = true;
  DWORD code = 0;
  GetExitCodeProcess(state_->process.get(), &code);
  // Codes above 0x7FFFFFFF come out negative: 0xC000013A gives -1073741510.
  return static_cast<int>(code);
}

}  // namespace orvane::testing
