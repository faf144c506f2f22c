#include "storage/conventions.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>

namespace orvane::storage {

namespace {

void SkipSpace(std::string_view s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
}

bool ConsumeNull(std::string_view s, size_t& i) {
  if (s.substr(i, 4) != "null") return false;
  i += 4;
  SkipSpace(s, i);
  return i == s.size();
}

// The lists the store writes are short arrays of plain strings or small integers;
// decoding them by hand keeps the catalogue listing close to the cost of reading the
// rows. Anything unusual (escapes, other value types, odd numbers) returns false and
// goes through the full JSON parser instead.
//
// read_element parses one element at s[i], advances i past it and appends it to out,
// or returns false for anything it does not handle.
template <typename T, typename ReadElement>
bool FastList(std::string_view s, std::vector<T>& out, ReadElement read_element) {
  size_t i = 0;
  SkipSpace(s, i);
  if (i < s.size() && s[i] == 'n') return ConsumeNull(s, i);
  if (i >= s.size() || s[i] != '[') return false;
  ++i;
  SkipSpace(s, i);
  if (i < s.size() && s[i] == ']') {
    ++i;
  } else {
    for (;;) {
      if (!read_element(s, i, out)) return false;
      SkipSpace(s, i);
      if (i < s.size() && s[i] == ',') {
        ++i;
        SkipSpace(s, i);
        continue;
      }
      if (i < s.size() && s[i] == ']') {
        ++i;
        break;
      }
      return false;
    }
  }
  SkipSpace(s, i);
  return i == s.size();
}

bool FastTextList(std::string_view s, std::vector<std::string>& out) {
  return FastList(s, out, [](std::string_view text, size_t& i, std::vector<std::string>& list) {
    if (i >= text.size() || text[i] != '"') return false;
    const size_t start = ++i;
    while (i < text.size() && text[i] != '"') {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '\\' || c < 0x20) return false;
      ++i;
    }
    if (i >= text.size()) return false;
    list.emplace_back(text.substr(start, i - start));
    ++i;
    return true;
  });
}

bool FastIntList(std::string_view s, std::vector<int>& out) {
  return FastList(s, out, [](std::string_view text, size_t& i, std::vector<int>& list) {
    const size_t start = i;
    if (i < text.size() && text[i] == '-') ++i;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // JSON allows no leading zeros; fractions and exponents go the slow way.
    if (i == digits || (text[digits] == '0' && i - digits > 1)) return false;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + i, value);
    if (ec != std::errc() || end != text.data() + i) return false;
    list.push_back(value);
    return true;
  });
}

Result<nlohmann::json> ParseArray(std::string_view text, std::string_view element_kind) {
  try {
    auto doc = nlohmann::json::parse(text);
    if (!doc.is_null() && !doc.is_array()) {
      return Fail(
          "cannot decode " + std::string(doc.type_name()) + " into a list of " + std::string(element_kind),
          ErrorKind::Parse);
    }
    return doc;
  } catch (const nlohmann::json::exception& e) {
    return Fail(e.what(), ErrorKind::Parse);
  }
}

// Midnight UTC on 1 January of year 1: the system writes a time it does not have as
// this instant (the backup document does), so wherever it appears it means "no time".
constexpr int64_t kYearOneUnixSeconds = -62135596800;

bool IsYearOneMidnight(const Time& t) {
  return !t.IsZero() && t.unix_seconds == kYearOneUnixSeconds && t.nanos == 0;
}

Error WrongElement(const nlohmann::json& element, std::string_view element_kind) {
  return Error("cannot decode " + std::string(element.type_name()) + " into " + std::string(element_kind),
               ErrorKind::Parse);
}

}  // namespace

std::string NowText() { return FormatRFC3339UTC(Time::Now()); }

std::optional<std::string> internal::nullableTime(const Time& t) {
  if (t.IsZero() || IsYearOneMidnight(t)) return std::nullopt;
  return FormatRFC3339UTC(t);
}

Time internal::parseNullableTime(std::string_view text) {
  if (text.empty()) return Time{};
  auto parsed = ParseRFC3339(text);
  if (!parsed || IsYearOneMidnight(*parsed)) return Time{};
  return *parsed;
}

Time internal::parseNullableTime(const SQLite::Column& column) {
  if (column.isNull()) return Time{};
  const char* text = column.getText();
  return internal::parseNullableTime(std::string_view(text, static_cast<size_t>(column.getBytes())));
}

std::optional<std::string> internal::nullIfEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::string ColumnText(const SQLite::Column& column) {
  if (column.isNull()) return {};
  // getText before getBytes: the byte count is that of the text form.
  const char* text = column.getText();
  return std::string(text, static_cast<size_t>(column.getBytes()));
}

bool ColumnFlag(const SQLite::Column& column) {
  return column.getType() == SQLITE_INTEGER && column.getInt64() == 1;
}

int64_t ColumnInt(const SQLite::Column& column) {
  if (column.isNull()) return 0;
  return column.getInt64();
}

Result<std::string> EncodeTextList(const std::vector<std::string>& items) {
  try {
    return nlohmann::json(items).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& e) {
    return Fail(e.what());
  }
}

Result<std::string> EncodeIntList(const std::vector<int>& items) {
  try {
    return nlohmann::json(items).dump();
  } catch (const nlohmann::json::exception& e) {
    return Fail(e.what());
  }
}

Result<std::vector<std::string>> DecodeTextList(std::string_view json) {
  std::vector<std::string> out;
  if (FastTextList(json, out)) return out;
  out.clear();
  auto doc = TRY(ParseArray(json, "texts"));
  for (const auto& element : doc) {
    if (!element.is_string()) return Fail(WrongElement(element, "text"));
    out.push_back(element.get<std::string>());
  }
  return out;
}

Result<std::vector<int>> DecodeIntList(std::string_view json) {
  std::vector<int> out;
  if (FastIntList(json, out)) return out;
  out.clear();
  auto doc = TRY(ParseArray(json, "integers"));
  for (const auto& element : doc) {
    bool fits = false;
    if (element.is_number_unsigned()) {
      fits = element.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int>::max());
    } else if (element.is_number_integer()) {
      fits = element.get<int64_t>() >= std::numeric_limits<int>::min() &&
             element.get<int64_t>() <= std::numeric_limits<int>::max();
    }
    if (!fits) return Fail(WrongElement(element, "integer"));
    out.push_back(static_cast<int>(element.get<int64_t>()));
  }
  return out;
}

}  // namespace orvane::storage
