// The Windows stand-in for the /bin/sh scripts of FakeProgram: copied under the fake's
// name ("go.exe"), it runs the script in the file beside it with the same name and the
// extension ".fake" ("go.fake"). One command per line; in every text, $@ is replaced by
// the arguments joined with blanks and $1 to $9 by single arguments. A <file> is taken
// beside the executable, or in the working directory when it begins with "./":
//
//   echo <text>        writes the text and a line feed to standard output
//   echoerr <text>     the same to standard error
//   lines <n> <text>   writes the text n times, each time with "{i}" replaced by the count
//                      from 0, and a line feed
//   args               writes each argument on a line of its own, as received
//   cwd                writes the working directory
//   env <NAME>         writes the variable's value (an empty line when unset)
//   record             appends the arguments, one per line, then "--end--", to the file
//                      ".calls" beside the executable
//   pidfile <file>     writes the process ID into the file, which appears whole (written
//                      under another name, then renamed into place)
//   report <file>      writes the working directory, the process ID and each argument,
//                      one per line, into the file, which appears whole
//   waitfor <file> <ms>  waits until the file exists, at most that long
//   child <seconds>    starts a copy of itself that sleeps that long, writing the
//                      child's process ID into "child.pid" beside the executable
//   sleep <ms>         waits
//   exit <code>        ends with the exit code (the end of the script ends with 0)
//   when <word> <command line>  runs the command line only when the first argument is
//                      the word
//
// Without a script beside it, "orvane_fake_program.exe sleep <seconds>" only sleeps.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

void write(HANDLE h, const std::string& text) {
  DWORD done = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

std::string expand(const std::string& text, const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == '@') {
        for (size_t a = 0; a < args.size(); ++a) out += (a ? " " : "") + args[a];
        ++i;
        continue;
      }
      if (next >= '1' && next <= '9') {
        const size_t index = static_cast<size_t>(next - '1');
        if (index < args.size()) out += args[index];
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Writes text to target through a file of another name, so a reader never sees half of it.
void writeWhole(const std::wstring& target, const std::string& text) {
  const std::wstring partial = target + L".tmp";
  {
    std::ofstream out(partial.c_str(), std::ios::binary | std::ios::trunc);
    out << text;
  }
  MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void sleepSeconds(const std::string& text) { Sleep(static_cast<DWORD>(std::atof(text.c_str()) * 1000)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(narrow(argv[i]));

  wchar_t self_buf[32768];
  const DWORD n = GetModuleFileNameW(nullptr, self_buf, 32768);
  const std::wstring self(self_buf, n);
  const std::wstring dir = self.substr(0, self.find_last_of(L"\\/") + 1);
  std::wstring script_path = self;
  if (script_path.size() > 4) script_path = script_path.substr(0, script_path.size() - 4);
  script_path += L".fake";

  std::ifstream script(script_path.c_str(), std::ios::binary);
  if (!script) {
    if (args.size() == 2 && args[0] == "sleep") sleepSeconds(args[1]);
    return 0;
  }
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // A file named in the script: beside the executable, or in the working directory.
  const auto place = [&](const std::string& name) {
    return name.starts_with("./") ? widen(name.substr(2)) : dir + widen(name);
  };
  std::string line;
  while (std::getline(script, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t space = line.find(' ');
    std::string command = line.substr(0, space);
    if (command == "when") {
      const size_t word_end = line.find(' ', space + 1);
      if (space == std::string::npos || word_end == std::string::npos) continue;
      if (args.empty() || args[0] != line.substr(space + 1, word_end - space - 1)) continue;
      line = line.substr(word_end + 1);
      space = line.find(' ');
      command = line.substr(0, space);
    }
    const std::string rest = space == std::string::npos ? "" : expand(line.substr(space + 1), args);
    if (command == "echo") {
      write(out, rest + "\n");
    } else if (command == "echoerr") {
      write(err, rest + "\n");
    } else if (command == "lines") {
      const size_t blank = rest.find(' ');
      const long n = std::atol(rest.c_str());
      const std::string text = blank == std::string::npos ? "" : rest.substr(blank + 1);
      for (long i = 0; i < n; ++i) {
        std::string one = text;
        const size_t at = one.find("{i}");
        if (at != std::string::npos) one.replace(at, 3, std::to_string(i));
        write(out, one + "\n");
      }
    } else if (command == "args") {
      for (const std::string& a : args) write(out, a + "\n");
    } else if (command == "cwd") {
      wchar_t cwd[32768];
      const DWORD len = GetCurrentDirectoryW(32768, cwd);
      write(out, narrow(std::wstring(cwd, len)) + "\n");
    } else if (command == "env") {
      wchar_t value[32768];
      const DWORD len = GetEnvironmentVariableW(widen(rest).c_str(), value, 32768);
      write(out, narrow(std::wstring(value, len)) + "\n");
    } else if (command == "record") {
      std::ofstream calls((dir + L".calls").c_str(), std::ios::binary | std::ios::app);
      for (const std::string& a : args) calls << a << "\n";
      calls << "--end--\n";
    } else if (command == "pidfile") {
      writeWhole(place(rest), std::to_string(GetCurrentProcessId()));
    } else if (command == "report") {
      wchar_t cwd[32768];
      const DWORD len = GetCurrentDirectoryW(32768, cwd);
      std::string report =
          narrow(std::wstring(cwd, len)) + "\n" + std::to_string(GetCurrentProcessId()) + "\n";
      for (const std::string& a : args) report += a + "\n";
      writeWhole(place(rest), report);
    } else if (command == "waitfor") {
      const size_t blank = rest.rfind(' ');
      const std::wstring awaited = place(rest.substr(0, blank));
      const long limit = blank == std::string::npos ? 0 : std::atol(rest.c_str() + blank + 1);
      for (long waited = 0; waited < limit && GetFileAttributesW(awaited.c_str()) == INVALID_FILE_ATTRIBUTES;
           waited += 20) {
        Sleep(20);
      }
    } else if (command == "child") {
      // A plain copy of this program without a script beside it only sleeps.
      const std::wstring sleeper = dir + L"sleeper.exe";
      CopyFileW(self.c_str(), sleeper.c_str(), FALSE);
      std::wstring cmd = L"\"" + sleeper + L"\" sleep " + widen(rest);
      STARTUPINFOW si{};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi{};
      if (CreateProcessW(sleeper.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                         nullptr, &si, &pi)) {
        writeWhole(dir + L"child.pid", std::to_string(pi.dwProcessId));
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
      }
    } else if (command == "sleep") {
      Sleep(static_cast<DWORD>(std::atol(rest.c_str())));
    } else if (command == "exit") {
      return std::atoi(rest.c_str());
    }
  }
  return 0;
}
