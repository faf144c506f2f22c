#include "backup/records.h"

#include "base/time.h"

namespace orvane::backup::internal {

void writeValue(jsonWriter& w, const std::string& v) { w.string(v); }
void writeValue(jsonWriter& w, bool v) { w.boolean(v); }
void writeValue(jsonWriter& w, int64_t v) { w.integer(v); }
void writeValue(jsonWriter& w, int v) { w.integer(v); }
void writeValue(jsonWriter& w, const Time& v) { w.string(formatBackupTime(v)); }
void writeValue(jsonWriter& w, const project::GitInfo& v) { writeRecord(w, v, kGitFields); }

bool readValue(const json& v, std::string& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get_ref<const std::string&>();
  return true;
}

bool readValue(const json& v, bool& out) {
  if (v.is_null()) return true;
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

namespace {

// Whole numbers only, in the target's range: "1.0", "1e3" and numbers past the range
// are wrong types, as in a strict decoder.
template <typename Int>
bool readInt(const json& v, Int& out) {
  if (v.is_null()) return true;
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    const int64_t n = v.get<int64_t>();
    if (n < std::numeric_limits<Int>::min() || n > std::numeric_limits<Int>::max()) return false;
    out = static_cast<Int>(n);
    return true;
  }
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(n);
    return true;
  }
  return false;
}

}  // namespace

bool readValue(const json& v, int64_t& out) { return readInt(v, out); }
bool readValue(const json& v, int& out) { return readInt(v, out); }

// The zero time is written as midnight of 1 January of year 1; reading it back gives
// the zero time again.
bool readValue(const json& v, Time& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  Result<Time> parsed = ParseRFC3339(v.get_ref<const std::string&>());
  if (!parsed) return false;
  static const Time kZeroInstant = *ParseRFC3339("0001-01-01T00:00:00Z");
  out = *parsed == kZeroInstant ? Time{} : *parsed;
  return true;
}

bool readValue(const json& v, project::GitInfo& out) { return readRecord(v, out, kGitFields); }

}  // namespace orvane::backup::internal
