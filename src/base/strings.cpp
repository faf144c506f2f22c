/*
 * Trims, splits, lowers and parses text, mostly without copying: the trim and split functions
 * return views into the caller's text, which must outlive them. Trimming works on whole code
 * points, so Unicode spaces are removed without cutting a character in half.
 */
#include "base/strings.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/utf8.h"

namespace orvane {

// Takes a code point, not a byte: 0x85 and 0xA0 also occur as continuation bytes inside other
// characters.
bool IsSpaceRune(char32_t r) {
  switch (r) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

namespace {

// The size of the white-space code point ending at s's end, 0 when there is none.
size_t TrailingSpaceSize(std::string_view s) {
  // s must not be empty; TrimRightSpace checks that before each call.
  unsigned char last = static_cast<unsigned char>(s.back());
  if (last < 0x80) return IsSpaceRune(last) ? 1 : 0;
  // Step back over at most three continuation bytes, as a UTF-8 sequence has at most four. For
  // U+3000 (E3 80 80) start moves back two bytes and the decoded size is 3.
  size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  size_t size = 0;
  char32_t r = utf8::DecodeRune(s.substr(start), size);
  // The decoded character ends before s does, so the last bytes are not part of it.
  if (start + size != s.size()) return 0;
  return IsSpaceRune(r) ? size : 0;
}

}  // namespace

std::string_view TrimRightSpace(std::string_view s) {
  while (!s.empty()) {
    size_t n = TrailingSpaceSize(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    size_t size = 0;
    char32_t r = utf8::DecodeRune(s, size);
    if (!IsSpaceRune(r)) break;
    s.remove_prefix(size);
  }
  return TrimRightSpace(s);
}

std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> parts;
  // An empty separator would match at start forever without advancing, so s is returned whole.
  if (sep.empty()) {
    parts.push_back(s);
    return parts;
  }
  size_t start = 0;
  // Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty s gives one empty part.
  while (true) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
}

bool HasPrefix(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool HasSuffix(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool Contains(std::string_view s, std::string_view needle) {
  return s.find(needle) != std::string_view::npos;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool ParseInt(std::string_view s, long long& out) {
  if (s.empty()) return false;
  size_t i = 0;
  if (s[0] == '+' || s[0] == '-') i = 1;
  if (i == s.size()) return false;
  // strtoll would skip leading white space, so only digits after the optional sign are let
  // through.
  for (size_t j = i; j < s.size(); ++j) {
    if (s[j] < '0' || s[j] > '9') return false;
  }
  // strtoll needs a terminating NUL, which a view does not promise.
  std::string text(s);
  // strtoll leaves errno alone on success, so an old ERANGE would look like an overflow. On
  // failure out keeps its value.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || end != text.c_str() + text.size()) return false;
  out = value;
  return true;
}

}  // namespace orvane
