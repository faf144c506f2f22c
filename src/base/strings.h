// Small text helpers: Unicode white space, trimming, splitting and joining, each with
// the exact rule its comment gives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// True for white space: ASCII \t \n \v \f \r and blank, U+0085, U+00A0, and the
// Unicode space separators (category Zs).
bool IsSpaceRune(char32_t r);

// Removes leading and trailing white space (IsSpaceRune); TrimRightSpace only trailing.
std::string_view TrimSpace(std::string_view s);
std::string_view TrimRightSpace(std::string_view s);

// Splits at every occurrence of sep, keeping empty pieces (n separators give n+1
// pieces); an empty s gives one empty piece, an empty sep the whole of s as one piece.
std::vector<std::string_view> Split(std::string_view s, std::string_view sep);

bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);
bool Contains(std::string_view s, std::string_view needle);

// ASCII-only lower-casing (for protocol tokens; user text uses Utf8Lower).
std::string AsciiLower(std::string_view s);

// Strict decimal integer: an optional "+" or "-" and one or more digits 0-9, nothing
// else (no blanks), within the range of long long. False, and out untouched, otherwise.
bool ParseInt(std::string_view s, long long& out);

}  // namespace orvane
