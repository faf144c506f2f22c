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

// Removes leading and trailing white space (IsSpaceRune), like strings.TrimSpace.
std::string_view TrimSpace(std::string_view s);
std::string_view TrimRightSpace(std::string_view s);

// Splits at every occurrence of sep; an empty s gives one empty piece, as strings.Split.
std::vector<std::string_view> Split(std::string_view s, std::string_view sep);

bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);
bool Contains(std::string_view s, std::string_view needle);

// ASCII-only lower-casing (for protocol tokens; user text uses Utf8Lower).
std::string AsciiLower(std::string_view s);

// Strict decimal integer with an optional sign, as strconv.Atoi; nullopt-like false
// when the text is not an integer or out of range.
bool ParseInt(std::string_view s, long long& out);

}  // namespace orvane
