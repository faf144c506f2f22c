#include "fake_program.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/system.h"

namespace orvane::testing {

namespace {

std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The interpreter of the fake scripts sits beside every test executable.
std::string helperPath() {
  auto exe = platform::ExecutablePath();
  if (!exe) throw std::runtime_error("executable path: " + exe.error().Message());
  // Adding 1 keeps the separator in the prefix. With no separator, npos + 1 wraps to 0 and the
  // prefix is empty.
  return exe->substr(0, exe->find_last_of("\\/") + 1) + "orvane_fake_program.exe";
}

void writeText(const std::string& path, std::string_view text) {
  std::ofstream out(widen(path).c_str(), std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("write " + path);
}

std::string withoutExe(std::string_view name) {
  std::string base(name);
  // "git.exe" has 7 characters and shrinks to "git". A bare ".exe" stays as it is, and so does a
  // mixed-case ending such as ".Exe".
  if (base.size() > 4 && (base.ends_with(".exe") || base.ends_with(".EXE"))) base.resize(base.size() - 4);
  return base;
}

}  // namespace

FakeProgram::FakeProgram(std::string_view name, std::string_view body)
    : dir_(std::make_unique<TempDir>()), path_(dir_->Path(withoutExe(name) + ".exe")) {
  // FALSE lets the copy replace an existing file.
  if (!CopyFileW(widen(helperPath()).c_str(), widen(path_).c_str(), FALSE)) {
    throw std::runtime_error("copy fake program to " + path_);
  }
  writeText(dir_->Path(withoutExe(name) + ".fake"), std::string(body) + "\n");
}

FakeProgram FakeProgram::Recording(std::string_view name, std::string_view then) {
  return FakeProgram(name, "record\n" + std::string(then));
}

std::string FakeProgram::PathWithFake() const {
  const char* current = std::getenv("PATH");
  std::string path = dir();
  // The fake's folder comes first, so the search finds it before a real program of that name. An
  // unset or empty PATH adds no trailing separator.
  if (current != nullptr && *current != '\0') path.append(";").append(current);
  return path;
}

std::vector<std::vector<std::string>> FakeProgram::Calls() const {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(widen(calls_path()).c_str(), std::ios::binary);
  std::string line;
  std::vector<std::string> current;
  while (std::getline(in, line)) {
    // A call counts only once its end marker is read, so lines after the last marker are dropped.
    // A missing file gives an empty list.
    if (line == "--end--") {
      calls.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  return calls;
}

// Both the C runtime's copy of the environment (getenv) and the process's own (what
// children inherit) are changed.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value must be saved before the next line overwrites it. Unset stays nullopt, so the
  // destructor removes the variable again.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  _putenv_s(name_.c_str(), value ? value->c_str() : "");
  // A null value removes the variable, as the empty string does for _putenv_s.
  SetEnvironmentVariableW(widen(name_).c_str(), value ? widen(*value).c_str() : nullptr);
}

ScopedEnv::~ScopedEnv() {
  _putenv_s(name_.c_str(), old_ ? old_->c_str() : "");
  SetEnvironmentVariableW(widen(name_).c_str(), old_ ? widen(*old_).c_str() : nullptr);
}

}  // namespace orvane::testing
