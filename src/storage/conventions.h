// How values are written to and read from the database columns: times as UTC
// RFC 3339 text to whole seconds (NULL for the zero time), empty optional texts as
// NULL, booleans as 1 or 0, lists as JSON arrays in text columns.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace orvane::storage {

// The current time as stored: "YYYY-MM-DDTHH:MM:SSZ" in UTC, fractions dropped.
std::string NowText();

namespace internal {

// NULL for the zero time (and for midnight UTC on 1 January of year 1, the written
// form of that time), otherwise the time in UTC to whole seconds.
std::optional<std::string> nullableTime(const Time& t);

// The zero time for NULL, empty text, text that is not RFC 3339 and the instant of
// midnight UTC on 1 January of year 1; fractional seconds and numeric offsets are
// accepted.
Time parseNullableTime(const SQLite::Column& column);
Time parseNullableTime(std::string_view text);

// NULL for empty text.
std::optional<std::string> nullIfEmpty(std::string_view text);

}  // namespace internal

// The column's text; NULL reads as empty text. Blobs are read as their bytes.
std::string ColumnText(const SQLite::Column& column);
// True only for the integer 1; NULL reads as false.
bool ColumnFlag(const SQLite::Column& column);
// The integer; NULL reads as 0.
int64_t ColumnInt(const SQLite::Column& column);

// JSON arrays. Encoding never fails on odd bytes: text that is not valid UTF-8 is
// written with U+FFFD in place of each bad byte.
[[nodiscard]] Result<std::string> EncodeTextList(const std::vector<std::string>& items);
[[nodiscard]] Result<std::string> EncodeIntList(const std::vector<int>& items);
// Decoding accepts an array or the literal null (an empty list); anything else, or an
// element of the wrong type, is an error with the decoder's text.
[[nodiscard]] Result<std::vector<std::string>> DecodeTextList(std::string_view json);
[[nodiscard]] Result<std::vector<int>> DecodeIntList(std::string_view json);

}  // namespace orvane::storage

namespace orvane::storage {

// The failure of a write on the absent store.
inline Error StorageUnavailable() { return Error("storage unavailable", ErrorKind::Unavailable); }

}  // namespace orvane::storage
