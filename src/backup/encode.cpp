/*
 * Writes a backup payload as JSON text into a single string. encodeBackup drives a jsonWriter over
 * the payload through the field table kPayloadFields, and the two helpers give times and strings
 * their text form. The helpers keep no state.
 */
#include "backup/encode.h"

#include <cstdio>

#include "backup/records.h"
#include "base/utf8.h"

namespace orvane::backup::internal {

namespace {

constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

}  // namespace

std::string formatBackupTime(const Time& t) {
  if (t.IsZero()) return std::string(kZeroTime);
  std::string text = FormatRFC3339UTC(t);  // "...:05Z", whole seconds
  // The fraction goes in before the final "Z": 120000000 nanoseconds become ".120000000", then
  // ".12", giving "...:05.12Z". Because nanos is not zero, the trimming stops at a digit and never
  // reaches the point.
  if (t.nanos != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, ".%09d", static_cast<int>(t.nanos));
    std::string fraction(digits);
    while (fraction.back() == '0') fraction.pop_back();
    text.insert(text.size() - 1, fraction);
  }
  return text;
}

void appendJSONString(std::string& out, std::string_view s) {
  constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Most text needs no escape: copy such runs whole.
    size_t run = i;
    while (run < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[run]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') break;
      ++run;
    }
    out.append(s.substr(i, run - i));
    i = run;
    if (i == s.size()) break;

    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          // Other control characters, and the characters HTML gives a meaning to.
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
      }
      ++i;
      continue;
    }
    size_t size = 0;
    const char32_t r = utf8::DecodeRune(s.substr(i), size);
    // The size tells an invalid byte from a real U+FFFD in the text, which takes three bytes and
    // is copied as it is.
    if (r == utf8::kRuneError && size == 1) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, size));
    }
    i += size;
  }
  out += '"';
}

std::string encodeBackup(const backupPayload& payload) {
  std::string out;
  // Only a first estimate to save reallocations; the string still grows when needed.
  out.reserve(1024 + payload.Projects.size() * 900);
  jsonWriter w(out);
  writeRecord(w, payload, kPayloadFields);
  // Must follow writeRecord, because the writer appends to this same string.
  out += '\n';
  return out;
}

}  // namespace orvane::backup::internal
