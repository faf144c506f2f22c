// Lexical path handling: cleaning, joining, splitting. Text only: no file-system
// access, no case folding, no link resolution.
//
// Two rule sets exist side by side so both can be tested on any machine: the POSIX
// one ("/" only) and the Windows one (both separators, backslash output, volume names
// such as "C:" or "\\host\share" kept in front). The unprefixed functions use the
// host's rule set, chosen at compile time.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orvane::path {

namespace posix {
std::string Clean(std::string_view p);
std::string Join(std::initializer_list<std::string_view> elems);
bool IsAbs(std::string_view p);
std::string Dir(std::string_view p);
std::string Base(std::string_view p);
}  // namespace posix

namespace windows {
std::string Clean(std::string_view p);
std::string Join(std::initializer_list<std::string_view> elems);
bool IsAbs(std::string_view p);
std::string Dir(std::string_view p);
std::string Base(std::string_view p);
// Length of the leading volume name ("C:" or "\\host\share"), 0 when none.
size_t VolumeNameLen(std::string_view p);
}  // namespace windows

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
namespace host = windows;
#else
inline constexpr char kSeparator = '/';
namespace host = posix;
#endif

// The shortest equivalent path by text alone; "." for an empty result.
inline std::string Clean(std::string_view p) { return host::Clean(p); }
// Joins the non-empty elements with the separator and cleans the result; "" when all
// elements are empty.
inline std::string Join(std::initializer_list<std::string_view> elems) { return host::Join(elems); }
template <typename... Parts>
std::string Join(std::string_view first, Parts&&... rest) {
  return host::Join({first, std::string_view(rest)...});
}
inline bool IsAbs(std::string_view p) { return host::IsAbs(p); }
// All but the last element, cleaned; "." when there is none.
inline std::string Dir(std::string_view p) { return host::Dir(p); }
// The last element without trailing separators; "." for empty, the separator for a root.
inline std::string Base(std::string_view p) { return host::Base(p); }

}  // namespace orvane::path
