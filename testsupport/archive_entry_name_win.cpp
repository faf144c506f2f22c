#include "archive_entry_name.h"

#include <archive_entry.h>
#include <windows.h>

namespace orvane::testing {

// Windows' reader needs no locale: it converts a UTF-8 name to its wide form directly.
struct Utf8ArchiveReading::State {};

Utf8ArchiveReading::Utf8ArchiveReading() = default;
Utf8ArchiveReading::~Utf8ArchiveReading() = default;

// The reader keeps a name it read as UTF-8 in its wide form; asked for UTF-8 or the
// plain form it goes through the ANSI code page and has nothing for a name outside it.
std::string EntryNameUtf8(struct ::archive_entry* entry) {
  const wchar_t* wide = archive_entry_pathname_w(entry);
  if (wide == nullptr || *wide == L'\0') return "";
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return "";
  std::string name(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, name.data(), n, nullptr, nullptr);
  name.pop_back();  // the terminating NUL
  return name;
}

}  // namespace orvane::testing
