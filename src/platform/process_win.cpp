#include "platform/process.h"

// windows.h first: tlhelp32.h uses its types without including it.
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <optional>
#include <utility>

#include "base/quote.h"
#include "platform/process_internal.h"
#include "platform/win_util.h"

namespace orvane::platform {

namespace {

using internal::Clock;
using internal::startError;
using win::Narrow;
using win::UniqueHandle;
using win::Widen;

// How often the pump looks at a killed child's exit.
constexpr auto kKilledPoll = std::chrono::milliseconds(5);

std::wstring lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

bool isBatchFile(const std::wstring& program) {
  const std::wstring p = lower(program);
  return p.ends_with(L".bat") || p.ends_with(L".cmd");
}

// The environment of a child: the parent's with the overrides applied, names compared
// without regard to case as Windows does, and the block CreateProcessW takes.
class Environment {
 public:
  explicit Environment(const std::vector<std::string>& overrides)
      : env_(inherited(), widened(overrides), lower) {}

  // The block for CreateProcessW, or null for the parent's own environment.
  wchar_t* Block() {
    if (!env_.custom()) return nullptr;
    // Windows keeps the block sorted by name; some programs rely on it.
    std::vector<std::wstring> sorted = env_.entries();
    std::sort(sorted.begin(), sorted.end(), [](const std::wstring& a, const std::wstring& b) {
      return lower(Env::nameOf(a)) < lower(Env::nameOf(b));
    });
    block_.clear();
    for (const std::wstring& e : sorted) {
      block_ += e;
      block_ += L'\0';
    }
    block_ += L'\0';
    return block_.data();
  }

  std::optional<std::wstring> Get(const std::wstring& name) const { return env_.Get(name); }

 private:
  using Env = internal::childEnvironment<std::wstring>;

  static std::vector<std::wstring> inherited() {
    std::vector<std::wstring> entries;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; p != nullptr && *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
    if (block != nullptr) FreeEnvironmentStringsW(block);
    return entries;
  }
  static std::vector<std::wstring> widened(const std::vector<std::string>& overrides) {
    std::vector<std::wstring> out;
    for (const std::string& o : overrides) out.push_back(Widen(o));
    return out;
  }

  Env env_;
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

// argv[0] resolved by the Windows rules: a name with a separator or a drive is used as
// it is (with the executable extensions tried), any other name is searched in the
// directories of PATH (quotes around an entry dropped, empty entries skipped).
Result<std::wstring> lookPath(const std::string& file, const Environment& env) {
  const std::wstring wide = Widen(file);
  const std::vector<std::wstring> exts = executableExtensions(env);
  if (wide.find_first_of(L":\\/") != std::wstring::npos) {
    if (auto found = findExecutable(wide, exts)) return *found;
    return Fail("exec: " + Quote(file) + ": file does not exist", ErrorKind::StartError);
  }
  const internal::pathSearch rules{
      .list_separator = ';',
      .empty_entry_is_cwd = false,
      .variable = "%PATH%",
      .find = [&](const std::string& dir, const std::string& name) -> std::optional<std::string> {
        std::string d = dir;
        std::erase(d, '"');
        if (d.empty()) return std::nullopt;  // an entry that was only quotes
        if (d.back() != '\\' && d.back() != '/') d += '\\';
        if (auto found = findExecutable(Widen(d + name), exts)) return Narrow(*found);
        return std::nullopt;
      },
      .is_absolute = [](const std::string& p) { return isAbsolute(Widen(p)); },
  };
  const std::string found = TRY(internal::searchPath(file, Narrow(env.Get(L"PATH").value_or(L"")), rules));
  return Widen(found);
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
  p.read.Reset(CreateNamedPipeW(name.c_str(),
                                PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                1, 65536, 65536, 0, nullptr));
  if (!p.read.valid()) return Fail(startError("pipe: " + win::SystemMessage(GetLastError())));
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  p.write.Reset(
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!p.write.valid()) return Fail(startError("pipe: " + win::SystemMessage(GetLastError())));
  return p;
}

UniqueHandle openNul(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return UniqueHandle(
      CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
}

struct SpawnSpec {
  const std::vector<std::string>& argv;
  const std::string& dir;
  const std::vector<std::string>& env;
  HANDLE output = nullptr;    // becomes standard output and error; null: NUL
  bool detached = false;      // a launcher's program: no console of ours, nothing kept
  bool job = false;           // in a job object of its own, so a kill reaches its descendants
  bool end_with_job = false;  // the job's last handle going ends everything in it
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
  std::wstring line = Widen(TRY(internal::windowsCommandLine(request.argv, isBatchFile(program))));

  // CreateProcess reports a bad directory by the error code alone; checking first
  // words the failure as the step that failed.
  std::wstring dir;
  if (!request.dir.empty()) {
    dir = win::FilePath(request.dir);
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      Error e = win::FromWin("chdir", request.dir, GetLastError());
      return Fail(startError(e.Message(), e.Errno()));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      Error e = Error::FromErrno("chdir", request.dir, ENOTDIR);
      return Fail(startError(e.Message(), ENOTDIR));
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
    return Fail(
        startError("fork/exec " + Narrow(program) + ": " + win::SystemMessage(err), win::ErrnoFromWin(err)));
  }
  Spawned s;
  s.process.Reset(pi.hProcess);
  s.pid = pi.dwProcessId;
  UniqueHandle thread(pi.hThread);
  if (request.job) {
    // The child is assigned before it runs a single instruction, so everything it
    // starts is in the job too. A managed child's job ends with its last handle: the
    // child outlives neither its handle in orvane nor orvane itself.
    s.job.Reset(CreateJobObjectW(nullptr, nullptr));
    if (s.job.valid() && request.end_with_job) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      (void)SetInformationJobObject(s.job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    if (s.job.valid() && !AssignProcessToJobObject(s.job.get(), s.process.get())) s.job.Reset();
    ResumeThread(thread.get());
  }
  return s;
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
      UniqueHandle child(
          OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, to));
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

// A started child on Windows: its process, the read end of its output pipe, and the job
// object that holds it and everything it starts.
struct internal::Child {
  DWORD pid = 0;
  internal::childKind kind = internal::childKind::run;
  UniqueHandle process;
  UniqueHandle read;  // overlapped read end of the output pipe
  UniqueHandle job;   // invalid when no job could be made
};

void internal::ChildDeleter::operator()(Child* child) const { delete child; }

Result<std::unique_ptr<internal::Child, internal::ChildDeleter>> internal::startChild(
    const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env,
    childKind kind) {
  Pipe pipe = TRY(makePipe());
  auto spawned = spawn(SpawnSpec{argv, dir, env, pipe.write.get(), false, true, kind == childKind::managed});
  pipe.write.Reset();  // the child holds the write end now; the pipe breaks when all holders close
  if (!spawned) return Fail(std::move(spawned).error());
  std::unique_ptr<Child, ChildDeleter> child(new Child);
  child->pid = spawned->pid;
  child->kind = kind;
  child->process = std::move(spawned->process);
  child->read = std::move(pipe.read);
  child->job = std::move(spawned->job);
  return child;
}

pid_t internal::childPid(const Child& child) { return static_cast<pid_t>(child.pid); }

void internal::pumpOutput(Child& child, const std::function<void(std::string_view)>& sink,
                          const std::function<bool()>& check_kill,
                          const std::function<Clock::duration()>& tick) {
  const HANDLE process = child.process.get();
  const HANDLE read = child.read.get();
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED ov{};
  ov.hEvent = event.get();
  char buf[65536];
  bool pending = false;
  pumpState state;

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
    if (err != ERROR_OPERATION_ABORTED) state.eof = true;
    return true;
  };
  auto start_read = [&] {
    ResetEvent(event.get());
    if (ReadFile(read, buf, sizeof buf, nullptr, &ov) || GetLastError() == ERROR_IO_PENDING) {
      pending = true;
      return;
    }
    state.eof = true;  // broken pipe: every writer has closed its end
  };

  for (;;) {
    if (!state.killed) state.killed = check_kill();
    if (!state.exited && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) state.markExited(Clock::now());
    if (pending) complete(false);
    const auto now = Clock::now();
    if (state.done(now)) {
      if (pending) {
        // Whatever is already in the pipe was written before the end; keep it.
        CancelIoEx(read, &ov);
        complete(true);
      }
      // The same for output that no read had been asked for yet (a kill can come
      // before the first read): take what the pipe holds, without waiting for more.
      for (DWORD available = 0;
           !state.eof && PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) && available > 0;) {
        start_read();
        if (pending) complete(true);
      }
      child.read.Reset();
      return;
    }
    if (!state.eof && !pending) {
      start_read();
      continue;
    }

    HANDLE handles[2];
    DWORD count = 0;
    if (pending) handles[count++] = event.get();
    if (!state.exited) handles[count++] = process;
    const Clock::duration wait = state.nextWait(now, tick(), kKilledPoll);
    const auto ms = static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    if (count == 0) {
      Sleep(ms);
    } else {
      WaitForMultipleObjects(count, handles, FALSE, ms);
    }
  }
}

Status internal::killTree(Child& child) {
  // The job holds the child and every process it started.
  if (child.job.valid() && TerminateJobObject(child.job.get(), 1)) return Ok();
  if (child.kind == childKind::run) {
    TerminateProcess(child.process.get(), 1);
    return Ok();
  }
  // Without a job, what an exited child started can no longer be found from it.
  if (WaitForSingleObject(child.process.get(), 0) == WAIT_OBJECT_0) return Ok();
  // taskkill ends the child and every process it started, forced.
  RunOptions kill;
  kill.argv = {"taskkill", "/PID", std::to_string(child.pid), "/T", "/F"};
  kill.timeout = std::chrono::seconds(30);
  RunResult run = Run(kill);
  if (run.ok()) return Ok();
  // Nothing left to end is not a failure: the child exited on its own meanwhile.
  if (WaitForSingleObject(child.process.get(), 0) == WAIT_OBJECT_0) return Ok();
  // A taskkill without /T (Wine's, for one) or none at all: the tree is ended here.
  if (terminateTree(child.process.get(), child.pid)) return Ok();
  std::string output = run.output;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!output.empty() && blank(output.back())) output.pop_back();
  size_t first = 0;
  while (first < output.size() && blank(output[first])) ++first;
  const std::string cause = run.status.error().Message();
  return Fail(
      Error::WithCause("taskkill: " + cause + ": " + output.substr(first), std::move(run.status).error()));
}

void internal::trackDescendants(Child&) {
  // Nothing to do: the job holds every descendant, whatever became of its parent.
}

Status internal::reapChild(Child& child, int& exit_code) {
  WaitForSingleObject(child.process.get(), INFINITE);
  return statusFromExit(child.process.get(), exit_code);
}

Result<std::string> LookPath(const std::string& file) {
  const std::wstring found = TRY(lookPath(file, Environment({})));
  return Narrow(found);
}

void internal::enableSubreaper() {
  // Nothing to do: every managed child lives in a job object that holds its descendants.
}

Status StartDetached(const std::vector<std::string>& argv, const std::string& dir) {
  static const std::vector<std::string> kNoEnv;
  // The handles close here: the program runs on without any tie to orvane.
  (void)TRY(spawn(SpawnSpec{argv, dir, kNoEnv, nullptr, true, false}));
  return Ok();
}

}  // namespace orvane::platform
