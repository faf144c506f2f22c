#include "special_files.h"

#include <windows.h>

#include <filesystem>

namespace orvane::testing {

namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

}  // namespace

bool MakeSymlink(const std::string& target, const std::string& link) {
  std::wstring wide_target = widen(target);
  for (wchar_t& c : wide_target) {
    if (c == L'/') c = L'\\';
  }
  const std::wstring wide_link = widen(link);
  // A link to a folder must say so when it is made; a relative target counts from the
  // link's own folder.
  std::error_code ec;
  const std::filesystem::path target_path(wide_target);
  const std::filesystem::path seen_from =
      target_path.is_absolute() ? target_path : std::filesystem::path(wide_link).parent_path() / target_path;
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (std::filesystem::is_directory(seen_from, ec)) {
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  }
  if (!CreateSymbolicLinkW(wide_link.c_str(), wide_target.c_str(), flags)) return false;
  // Success alone proves nothing under Wine: only a reparse point at the place does.
  const DWORD attributes = GetFileAttributesW(wide_link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool MakeFifo(const std::string&) { return false; }

}  // namespace orvane::testing
