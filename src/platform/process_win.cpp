#include "platform/process.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <optional>
#include <utility>

#include "base/quote.h"
#include "platform/win_util.h"

namespace orvane::platform {

namespace {

using Clock = std::chrono::steady_clock;
using win::Narrow;
using win::UniqueHandle;
using win::Widen;

// How often a waiting loop looks at what no handle can signal: the caller's Context.
constexpr auto kTick = std::chrono::milliseconds(50);
constexpr auto kKilledPoll = std::chrono::milliseconds(5);

Error StartError(std::string message, int err = 0) { return Error(std::move(message), ErrorKind::StartError, err); }

std::wstring lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// One argument quoted so that CommandLineToArgvW and the C runtime give it back
// unchanged: backslashes are literal except before a double quote.
std::wstring quoteArg(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

bool isBatchFile(const std::wstring& program) {
  const std::wstring p = lower(program);
  return p.ends_with(L".bat") || p.ends_with(L".cmd");
}

// The command line of a child. A batch file is run by cmd.exe, which reads the line by
// its own rules: every argument is put in double quotes (so & | < > ^ stay literal),
// and characters that cmd would still interpret inside quotes are refused rather than
// passed on as commands.
Result<std::wstring> commandLine(const std::vector<std::string>& argv, const std::wstring& program) {
  const bool batch = isBatchFile(program);
  std::wstring line;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::wstring arg = Widen(argv[i]);
    if (i > 0) line += L' ';
    if (batch && i > 0) {
      if (arg.find_first_of(L"\"%\r\n") != std::wstring::npos) {
        return Fail(StartError("exec: " + Quote(argv[0]) + ": argument " + Quote(argv[i]) +
                               " cannot be passed safely to a batch file"));
      }
      line += L'"' + arg + L'"';
    } else {
      line += quoteArg(arg);
    }
  }
  return line;
}

// The environment of a child: the parent's with `overrides` ("NAME=value" sets, "NAME"
// removes) applied. Names compare without regard to case, as Windows does.
class Environment {
 public:
  explicit Environment(const std::vector<std::string>& overrides) : custom_(!overrides.empty()) {
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; p != nullptr && *p != L'\0'; p += wcslen(p) + 1) entries_.emplace_back(p);
    if (block != nullptr) FreeEnvironmentStringsW(block);
    for (const std::string& o : overrides) {
      const std::wstring entry = Widen(o);
      const std::wstring name = lower(nameOf(entry));
      std::erase_if(entries_, [&](const std::wstring& e) { return lower(nameOf(e)) == name; });
      if (entry.find(L'=') != std::wstring::npos) entries_.push_back(entry);
    }
  }

  // The block for CreateProcessW, or null for the parent's own environment.
  wchar_t* Block() {
    if (!custom_) return nullptr;
    // Windows keeps the block sorted by name; some programs rely on it.
    std::vector<std::wstring> sorted = entries_;
    std::sort(sorted.begin(), sorted.end(),
              [](const std::wstring& a, const std::wstring& b) { return lower(nameOf(a)) < lower(nameOf(b)); });
    block_.clear();
    for (const std::wstring& e : sorted) {
      block_ += e;
      block_ += L'\0';
    }
    block_ += L'\0';
    return block_.data();
  }

  std::optional<std::wstring> Get(std::wstring_view name) const {
    const std::wstring want = lower(std::wstring(name));
    for (const std::wstring& e : entries_) {
      // Entries such as "=C:=C:\dir" belong to the shell; their name starts with "=".
      if (!e.empty() && e[0] != L'=' && lower(nameOf(e)) == want) return e.substr(e.find(L'=') + 1);
    }
    return std::nullopt;
  }

 private:
  static std::wstring nameOf(const std::wstring& entry) {
    const size_t eq = entry.find(L'=', 1);
    return entry.substr(0, eq);
  }

  bool custom_;
  std::vector<std::wstring> entries_;
  std::wstring block_;
};

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::wstring> executableExtensions(const Environment& env) {
  std::vector<std::wstring> exts;
  const std::wstring list = lower(env.Get(L"PATHEXT").value_or(L".com;.exe;.bat;.cmd"));
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    std::wstring ext = list.substr(start, end - start);
    if (!ext.empty()) {
      if (ext[0] != L'.') ext = L"." + ext;
      exts.push_back(ext);
    }
    start = end + 1;
  }
  return exts;
}

// The file that running `path` would start: the path itself when it already carries
// one of the executable extensions, else the path with the first extension that exists.
std::optional<std::wstring> findExecutable(const std::wstring& path, const std::vector<std::wstring>& exts) {
  const std::wstring lowered = lower(path);
  for (const std::wstring& ext : exts) {
    if (lowered.ends_with(ext) && isFile(path)) return path;
  }
  for (const std::wstring& ext : exts) {
    if (isFile(path + ext)) return path + ext;
  }
  return std::nullopt;
}

bool isAbsolute(const std::wstring& p) {
  return (p.size() >= 3 && p[1] == L':' && (p[2] == L'\\' || p[2] == L'/')) || p.starts_with(L"\\\\");
}

// argv[0] resolved as Go's exec.LookPath does on Windows: a name with a separator or a
// drive is used as it is (with the executable extensions tried), any other name is
// searched in the directories of PATH; a match relative to the current directory is
// refused.
Result<std::wstring> lookPath(const std::string& file, const Environment& env) {
  const std::wstring wide = Widen(file);
  const std::vector<std::wstring> exts = executableExtensions(env);
  if (wide.find_first_of(L":\\/") != std::wstring::npos) {
    if (auto found = findExecutable(wide, exts)) return *found;
    return Fail("exec: " + Quote(file) + ": file does not exist", ErrorKind::StartError);
  }
  const std::wstring path = env.Get(L"PATH").value_or(L"");
  size_t start = 0;
  while (!path.empty() && start <= path.size()) {
    size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(start, end - start);
    start = end + 1;
    std::erase(dir, L'"');
    if (dir.empty()) continue;
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    if (auto found = findExecutable(dir + wide, exts)) {
      if (!isAbsolute(*found)) {
        return Fail("exec: " + Quote(file) + ": cannot run executable found relative to current directory",
                    ErrorKind::StartError);
      }
      return *found;
    }
  }
  return Fail("exec: " + Quote(file) + ": executable file not found in %PATH%", ErrorKind::StartError);
}

struct Pipe {
  UniqueHandle read;   // overlapped, kept by orvane
  UniqueHandle write;  // inheritable, handed to the child
};

// An anonymous pipe cannot be read with a time limit, so the output travels through a
// named pipe of our own whose read end allows overlapped reads.
Result<Pipe> makePipe() {
  static std::atomic<unsigned long> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\orvane-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(GetTickCount64());
  Pipe p;
  p.read.Reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
                                65536, 0, nullptr));
  if (!p.read.valid()) return Fail(StartError("pipe: " + win::SystemMessage(GetLastError())));
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  p.write.Reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!p.write.valid()) return Fail(StartError("pipe: " + win::SystemMessage(GetLastError())));
  return p;
}

UniqueHandle openNul(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return UniqueHandle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
}

struct SpawnSpec {
  const std::vector<std::string>& argv;
  const std::string& dir;
  const std::vector<std::string>& env;
  HANDLE output = nullptr;  // becomes standard output and error; null: NUL
  bool detached = false;    // a launcher's program: no console of ours, nothing kept
  bool job = false;         // in a job object of its own, so a kill reaches its descendants
};

struct Spawned {
  UniqueHandle process;
  UniqueHandle job;
  DWORD pid = 0;
};

Result<Spawned> spawn(const SpawnSpec& request) {
  if (request.argv.empty() || request.argv[0].empty()) return Fail("exec: no command", ErrorKind::StartError);
  Environment env(request.env);
  const std::wstring program = TRY(lookPath(request.argv[0], env));
  std::wstring line = TRY(commandLine(request.argv, program));

  // CreateProcess reports a bad directory by the error code alone; checking first
  // words the failure as the step that failed.
  std::wstring dir;
  if (!request.dir.empty()) {
    dir = win::FilePath(request.dir);
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      Error e = win::FromWin("chdir", request.dir, GetLastError());
      return Fail(StartError(e.Message(), e.Errno()));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      Error e = Error::FromErrno("chdir", request.dir, ENOTDIR);
      return Fail(StartError(e.Message(), ENOTDIR));
    }
  }

  UniqueHandle nul_in = openNul(GENERIC_READ);
  UniqueHandle nul_out;
  HANDLE out = request.output;
  if (out == nullptr) {
    nul_out = openNul(GENERIC_WRITE);
    out = nul_out.get();
  }

  // Only the three standard handles are inherited, whatever else orvane has open.
  HANDLE inherit[2] = {nul_in.get(), out};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attribute_buffer(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_buffer.data());
  bool have_list = InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
                   UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                             sizeof inherit, nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul_in.get();
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = out;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP;
  if (have_list) {
    si.lpAttributeList = attributes;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  // No console window flashes up for git or a service; a launched program gets none
  // of ours and opens its own windows.
  flags |= request.detached ? DETACHED_PROCESS : CREATE_NO_WINDOW;
  if (request.job) flags |= CREATE_SUSPENDED;

  PROCESS_INFORMATION pi{};
  const BOOL ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, env.Block(),
                                 dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo, &pi);
  const DWORD err = GetLastError();
  if (have_list) DeleteProcThreadAttributeList(attributes);
  if (!ok) {
    return Fail(StartError("fork/exec " + Narrow(program) + ": " + win::SystemMessage(err), win::ErrnoFromWin(err)));
  }
  Spawned s;
  s.process.Reset(pi.hProcess);
  s.pid = pi.dwProcessId;
  UniqueHandle thread(pi.hThread);
  if (request.job) {
    s.job.Reset(CreateJobObjectW(nullptr, nullptr));
    if (s.job.valid() && !AssignProcessToJobObject(s.job.get(), s.process.get())) s.job.Reset();
    ResumeThread(thread.get());
  }
  return s;
}

// Reads the child's output until it is done: the child has exited and the pipe has
// closed, or the child has exited after being killed, or kWaitDelay has passed since
// the exit. `check_kill` is called on every wake-up and returns true once the child
// has been killed; `tick` bounds each wait so that the check runs often enough.
template <typename Sink, typename CheckKill, typename Tick>
void pumpOutput(HANDLE process, HANDLE read, Sink&& sink, CheckKill&& check_kill, Tick&& tick) {
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED ov{};
  ov.hEvent = event.get();
  char buf[65536];
  bool pending = false;
  bool eof = false;
  bool exited = false;
  bool killed = false;
  Clock::time_point exit_time;

  // Completes the read in flight (waiting for it when `wait`); false while it is still
  // pending.
  auto complete = [&](bool wait) {
    DWORD n = 0;
    if (GetOverlappedResult(read, &ov, &n, wait ? TRUE : FALSE)) {
      if (n > 0) sink(std::string_view(buf, n));
      pending = false;
      return true;
    }
    const DWORD err = GetLastError();
    if (err == ERROR_IO_INCOMPLETE) return false;
    pending = false;
    if (err != ERROR_OPERATION_ABORTED) eof = true;
    return true;
  };
  auto start_read = [&] {
    ResetEvent(event.get());
    if (ReadFile(read, buf, sizeof buf, nullptr, &ov) || GetLastError() == ERROR_IO_PENDING) {
      pending = true;
      return;
    }
    eof = true;  // broken pipe: every writer has closed its end
  };

  for (;;) {
    if (!killed) killed = check_kill();
    if (!exited && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
      exited = true;
      exit_time = Clock::now();
    }
    if (pending) complete(false);
    const auto now = Clock::now();
    if (exited && (eof || killed || now >= exit_time + kWaitDelay)) {
      if (pending) {
        // Whatever is already in the pipe was written before the end; keep it.
        CancelIoEx(read, &ov);
        complete(true);
      }
      return;
    }
    if (!eof && !pending) {
      start_read();
      continue;
    }

    HANDLE handles[2];
    DWORD count = 0;
    if (pending) handles[count++] = event.get();
    if (!exited) handles[count++] = process;
    Clock::duration wait = tick();
    if (exited) wait = std::min<Clock::duration>(wait, exit_time + kWaitDelay - now);
    if (killed) wait = std::min<Clock::duration>(wait, kKilledPoll);
    wait = std::max<Clock::duration>(wait, Clock::duration::zero());
    const auto ms = static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    if (count == 0) {
      Sleep(ms);
    } else {
      WaitForMultipleObjects(count, handles, FALSE, ms);
    }
  }
}

Status statusFromExit(HANDLE process, int& exit_code) {
  exit_code = -1;
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return Fail("exit status unknown", ErrorKind::ExitError);
  exit_code = static_cast<int>(code);
  if (code == 0) return Ok();
  return Fail("exit status " + std::to_string(code), ErrorKind::ExitError);
}

// Ends the process and all of its descendants, found through the parent process IDs of
// a system snapshot; a descendant must have started after its parent, so a reused
// process ID is never taken for a child. True when the process itself has ended.
bool terminateTree(HANDLE process, DWORD pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  std::vector<std::pair<DWORD, DWORD>> links;  // (parent, child)
  if (snapshot != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      links.emplace_back(entry.th32ParentProcessID, entry.th32ProcessID);
    }
    CloseHandle(snapshot);
  }
  auto created = [](HANDLE h) {
    FILETIME creation{}, exit{}, kernel{}, user{};
    GetProcessTimes(h, &creation, &exit, &kernel, &user);
    return (static_cast<uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
  };
  // Children first are collected, then everything is ended from the top, so that no
  // parent can start a new child after its own children were looked at.
  std::vector<std::pair<DWORD, uint64_t>> pending = {{pid, created(process)}};
  std::vector<UniqueHandle> tree;
  while (!pending.empty()) {
    const auto [parent, parent_created] = pending.back();
    pending.pop_back();
    for (const auto& [from, to] : links) {
      if (from != parent || to == pid) continue;
      UniqueHandle child(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, to));
      if (!child.valid()) continue;
      const uint64_t child_created = created(child.get());
      if (child_created < parent_created) continue;
      pending.emplace_back(to, child_created);
      tree.push_back(std::move(child));
    }
  }
  TerminateProcess(process, 1);
  for (UniqueHandle& child : tree) TerminateProcess(child.get(), 1);
  return WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
}

}  // namespace

Result<std::string> LookPath(const std::string& file) {
  const std::wstring found = TRY(lookPath(file, Environment({})));
  return Narrow(found);
}

RunResult Run(const RunOptions& options) {
  RunResult result;
  if (Status alive = options.ctx.Err(); !alive) {
    result.status = std::move(alive);
    return result;
  }
  std::optional<Clock::time_point> deadline = options.ctx.Deadline();
  if (options.timeout > Clock::duration::zero()) {
    const auto own = Clock::now() + options.timeout;
    if (!deadline || own < *deadline) deadline = own;
  }

  auto pipe = makePipe();
  if (!pipe) {
    result.status = Fail(std::move(pipe).error());
    return result;
  }
  auto child = spawn(SpawnSpec{options.argv, options.dir, options.env, pipe->write.get(), false, true});
  pipe->write.Reset();  // the child holds the write end now; the pipe breaks when all holders close
  if (!child) {
    result.status = Fail(std::move(child).error());
    return result;
  }

  auto check_kill = [&] {
    const bool due = (deadline && Clock::now() >= *deadline) || options.ctx.Done();
    if (due) {
      // The job holds the child and everything it started.
      if (!child->job.valid() || !TerminateJobObject(child->job.get(), 1)) TerminateProcess(child->process.get(), 1);
    }
    return due;
  };
  auto tick = [&]() -> Clock::duration {
    Clock::duration wait = kTick;
    if (deadline) wait = std::min<Clock::duration>(wait, *deadline - Clock::now());
    return wait;
  };
  pumpOutput(
      child->process.get(), pipe->read.get(),
      [&](std::string_view data) { internal::appendOutput(result, data, options.max_output); },
      check_kill, tick);
  internal::finishOutput(result, options.max_output);
  WaitForSingleObject(child->process.get(), INFINITE);
  result.status = statusFromExit(child->process.get(), result.exit_code);
  return result;
}

Status StartDetached(const std::vector<std::string>& argv, const std::string& dir) {
  static const std::vector<std::string> kNoEnv;
  // The handles close here: the program runs on without any tie to orvane.
  (void)TRY(spawn(SpawnSpec{argv, dir, kNoEnv, nullptr, true, false}));
  return Ok();
}

struct ManagedChild::Native {
  UniqueHandle process;
  UniqueHandle read;
};

Result<std::unique_ptr<ManagedChild>> ManagedChild::Start(const std::vector<std::string>& argv,
                                                          const std::string& dir, OutputSink sink,
                                                          const std::vector<std::string>& env) {
  Pipe pipe = TRY(makePipe());
  auto child = spawn(SpawnSpec{argv, dir, env, pipe.write.get(), false, false});
  pipe.write.Reset();
  if (!child) return Fail(std::move(child).error());
  auto native = std::make_unique<Native>();
  native->process = std::move(child->process);
  native->read = std::move(pipe.read);
  return std::unique_ptr<ManagedChild>(
      new ManagedChild(static_cast<pid_t>(child->pid), std::move(native), std::move(sink)));
}

ManagedChild::ManagedChild(pid_t pid, std::unique_ptr<Native> native, OutputSink sink)
    : pid_(pid), native_(std::move(native)), sink_(std::move(sink)) {}

ManagedChild::~ManagedChild() {
  if (!waited_) {
    (void)KillGroup();
    (void)Wait();
  }
}

Status ManagedChild::Wait() {
  if (waited_) return result_;
  auto sink = [this](std::string_view data) {
    if (sink_) sink_(data);
  };
  auto check_kill = [this] { return killed_.load(); };
  auto tick = [] { return Clock::duration(kTick); };
  pumpOutput(native_->process.get(), native_->read.get(), sink, check_kill, tick);
  native_->read.Reset();
  WaitForSingleObject(native_->process.get(), INFINITE);
  int exit_code = -1;
  {
    std::lock_guard<std::mutex> lock(mu_);
    result_ = statusFromExit(native_->process.get(), exit_code);
    reaped_ = true;
  }
  waited_ = true;
  return result_;
}

Status ManagedChild::KillGroup() {
  std::lock_guard<std::mutex> lock(mu_);
  killed_.store(true);
  if (reaped_) return Ok();
  // taskkill ends the child and every process it started, forced.
  RunOptions kill;
  kill.argv = {"taskkill", "/PID", std::to_string(pid_), "/T", "/F"};
  kill.timeout = std::chrono::seconds(30);
  RunResult run = Run(kill);
  if (run.ok()) return Ok();
  // Nothing left to end is not a failure: the child exited on its own meanwhile.
  if (WaitForSingleObject(native_->process.get(), 0) == WAIT_OBJECT_0) return Ok();
  // A taskkill without /T (Wine's, for one) or none at all: the tree is ended here.
  if (terminateTree(native_->process.get(), static_cast<DWORD>(pid_))) return Ok();
  std::string output = run.output;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!output.empty() && blank(output.back())) output.pop_back();
  size_t first = 0;
  while (first < output.size() && blank(output[first])) ++first;
  const std::string cause = run.status.error().Message();
  return Fail(Error::WithCause("taskkill: " + cause + ": " + output.substr(first), std::move(run.status).error()));
}

}  // namespace orvane::platform
