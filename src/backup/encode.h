// Writing the backup document, byte for byte: compact JSON, the top-level members in
// the byte order of their keys, each record's members in the order of its fields, the
// characters "<", ">" and "&" and the separators U+2028 and U+2029 escaped inside
// strings (so the file is safe to embed in a page), times as RFC 3339 in UTC with the
// zero time as "0001-01-01T00:00:00Z", and one line feed at the end.
#pragma once

#include <string>
#include <string_view>

#include "backup/payload.h"
#include "base/time.h"

namespace orvane::backup::internal {

// The whole document, with "version" 1 whatever payload.Version holds.
std::string encodeBackup(const backupPayload& payload);

// Appends s as a JSON string: quotes, "\"" and "\\", the short escapes \b \f \n \r \t,
// other control characters as \u00XX, the HTML-sensitive characters and the two
// separators as \uXXXX, and every invalid UTF-8 byte as \ufffd (so that any stored text
// still gives a valid document).
void appendJSONString(std::string& out, std::string_view s);

// RFC 3339 in UTC with up to nine fractional digits, trailing zeros dropped; the zero
// time is "0001-01-01T00:00:00Z".
std::string formatBackupTime(const Time& t);

}  // namespace orvane::backup::internal
