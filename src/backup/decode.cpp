#include "backup/decode.h"

#include <array>
#include <exception>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "base/utf8.h"

namespace orvane::backup::internal {

namespace {

using json = nlohmann::json;

constexpr std::string_view kInvalidBackup = "unsupported or invalid backup";

// Builds the tree of a JSON text while refusing what the plain parser would let pass:
// nesting beyond kMaxBackupDepth and a key given twice in one object. The parser itself
// refuses invalid UTF-8, lone surrogates, raw control characters, numbers too large to
// represent and anything after the value.
class boundedTreeBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  json root;

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(number_integer_t value) { return add(value); }
  bool number_unsigned(number_unsigned_t value) { return add(value); }
  bool number_float(number_float_t value, const string_t&) { return add(value); }
  bool string(string_t& value) { return add(std::move(value)); }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    json& object = *stack_.back();
    if (object.contains(name)) return false;
    member_ = &object[name];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  template <typename Value>
  json* place(Value&& value) {
    if (stack_.empty()) {
      root = json(std::forward<Value>(value));
      return &root;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.emplace_back(std::forward<Value>(value));
      return &parent.back();
    }
    *member_ = json(std::forward<Value>(value));
    return member_;
  }

  template <typename Value>
  bool add(Value&& value) {
    place(std::forward<Value>(value));
    return true;
  }

  bool open(json::value_t type) {
    if (stack_.size() >= kMaxBackupDepth) return false;
    stack_.push_back(place(type));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<json*> stack_;  // the open arrays and objects, innermost last
  json* member_ = nullptr;    // the object member whose key was read last
};

// The typed reading of the tree. Each function returns false for a value of the wrong
// type; null leaves the target as it is.
bool readString(const json& v, std::string& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get_ref<const std::string&>();
  return true;
}

bool readBool(const json& v, bool& out) {
  if (v.is_null()) return true;
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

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

// The zero time is written as midnight of 1 January of year 1; reading it back gives
// the zero time again.
bool readTime(const json& v, Time& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  Result<Time> parsed = ParseRFC3339(v.get_ref<const std::string&>());
  if (!parsed) return false;
  static const Time kZeroInstant = *ParseRFC3339("0001-01-01T00:00:00Z");
  out = *parsed == kZeroInstant ? Time{} : *parsed;
  return true;
}

template <typename T, typename Read>
bool readList(const json& v, std::vector<T>& out, Read read) {
  if (v.is_null()) return true;
  if (!v.is_array()) return false;
  out.clear();
  out.reserve(v.size());
  for (const json& element : v) {
    T item{};
    if (!read(element, item)) return false;
    out.push_back(std::move(item));
  }
  return true;
}

bool readStrings(const json& v, std::vector<std::string>& out) {
  return readList(v, out, [](const json& e, std::string& s) { return readString(e, s); });
}

// One field of a record: its name and how to read its value.
template <typename Record>
struct field {
  std::string_view name;
  std::function<bool(const json&, Record&)> read;
};

// True when folded (a key already lower-cased) is name (a field name, ASCII) ignoring
// letter case.
bool matchesField(std::string_view folded, std::string_view name) {
  if (folded.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (folded[i] != c) return false;
  }
  return true;
}

// Reads an object into record through its fields. Keys match a field ignoring letter
// case; a key that matches no field is skipped; two keys that match one field make the
// document ambiguous and are refused.
template <typename Record, size_t N>
bool readObject(const json& v, Record& record, const std::array<field<Record>, N>& fields) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  std::array<bool, N> seen{};
  for (const auto& [key, value] : v.items()) {
    const std::string folded = utf8::Lower(key);
    for (size_t i = 0; i < N; ++i) {
      if (!matchesField(folded, fields[i].name)) continue;
      if (seen[i]) return false;
      seen[i] = true;
      if (!fields[i].read(value, record)) return false;
      break;
    }
  }
  return true;
}

bool readGit(const json& v, project::GitInfo& g) {
  static const std::array<field<project::GitInfo>, 8> kFields = {{
      {"IsRepo", [](const json& v, project::GitInfo& g) { return readBool(v, g.IsRepo); }},
      {"Branch", [](const json& v, project::GitInfo& g) { return readString(v, g.Branch); }},
      {"Dirty", [](const json& v, project::GitInfo& g) { return readBool(v, g.Dirty); }},
      {"Ahead", [](const json& v, project::GitInfo& g) { return readInt(v, g.Ahead); }},
      {"Behind", [](const json& v, project::GitInfo& g) { return readInt(v, g.Behind); }},
      {"LastCommitHash", [](const json& v, project::GitInfo& g) { return readString(v, g.LastCommitHash); }},
      {"LastCommitSubject", [](const json& v, project::GitInfo& g) { return readString(v, g.LastCommitSubject); }},
      {"LastCommitAt", [](const json& v, project::GitInfo& g) { return readTime(v, g.LastCommitAt); }},
  }};
  return readObject(v, g, kFields);
}

bool readProject(const json& v, project::Project& p) {
  using P = project::Project;
  static const std::array<field<P>, 21> kFields = {{
      {"ID", [](const json& v, P& p) { return readString(v, p.ID); }},
      {"Name", [](const json& v, P& p) { return readString(v, p.Name); }},
      {"RootName", [](const json& v, P& p) { return readString(v, p.RootName); }},
      {"Path", [](const json& v, P& p) { return readString(v, p.Path); }},
      {"PrimaryType", [](const json& v, P& p) { return readString(v, p.PrimaryType); }},
      {"Tags", [](const json& v, P& p) { return readStrings(v, p.Tags); }},
      {"State", [](const json& v, P& p) { return readString(v, p.State); }},
      {"Favorite", [](const json& v, P& p) { return readBool(v, p.Favorite); }},
      {"Description", [](const json& v, P& p) { return readString(v, p.Description); }},
      {"Notes", [](const json& v, P& p) { return readString(v, p.Notes); }},
      {"Labels", [](const json& v, P& p) { return readStrings(v, p.Labels); }},
      {"LastOpenedAt", [](const json& v, P& p) { return readTime(v, p.LastOpenedAt); }},
      {"Git", [](const json& v, P& p) { return readGit(v, p.Git); }},
      {"MiseTools", [](const json& v, P& p) { return readStrings(v, p.MiseTools); }},
      {"Ports", [](const json& v, P& p) { return readList(v, p.Ports, readInt<int>); }},
      {"ComposeFiles", [](const json& v, P& p) { return readStrings(v, p.ComposeFiles); }},
      {"TodoPath", [](const json& v, P& p) { return readString(v, p.TodoPath); }},
      {"ReadmePath", [](const json& v, P& p) { return readString(v, p.ReadmePath); }},
      {"Markers", [](const json& v, P& p) { return readStrings(v, p.Markers); }},
      {"LastModified", [](const json& v, P& p) { return readTime(v, p.LastModified); }},
      {"LastScannedAt", [](const json& v, P& p) { return readTime(v, p.LastScannedAt); }},
  }};
  return readObject(v, p, kFields);
}

bool readCollection(const json& v, project::Collection& c) {
  using C = project::Collection;
  static const std::array<field<C>, 5> kFields = {{
      {"ID", [](const json& v, C& c) { return readInt(v, c.ID); }},
      {"Name", [](const json& v, C& c) { return readString(v, c.Name); }},
      {"Color", [](const json& v, C& c) { return readString(v, c.Color); }},
      {"SortOrder", [](const json& v, C& c) { return readInt(v, c.SortOrder); }},
      {"ProjectIDs", [](const json& v, C& c) { return readStrings(v, c.ProjectIDs); }},
  }};
  return readObject(v, c, kFields);
}

bool readSnapshot(const json& v, project::Snapshot& s) {
  using S = project::Snapshot;
  static const std::array<field<S>, 4> kFields = {{
      {"ID", [](const json& v, S& s) { return readInt(v, s.ID); }},
      {"Name", [](const json& v, S& s) { return readString(v, s.Name); }},
      {"ProjectIDs", [](const json& v, S& s) { return readStrings(v, s.ProjectIDs); }},
      {"CreatedAt", [](const json& v, S& s) { return readTime(v, s.CreatedAt); }},
  }};
  return readObject(v, s, kFields);
}

bool readScannerRule(const json& v, project::ScannerRule& r) {
  using R = project::ScannerRule;
  static const std::array<field<R>, 2> kFields = {{
      {"Path", [](const json& v, R& r) { return readString(v, r.Path); }},
      {"Kind", [](const json& v, R& r) { return readString(v, r.Kind); }},
  }};
  return readObject(v, r, kFields);
}

bool readDependency(const json& v, project::Dependency& d) {
  using D = project::Dependency;
  static const std::array<field<D>, 2> kFields = {{
      {"ProjectID", [](const json& v, D& d) { return readString(v, d.ProjectID); }},
      {"DependsOnProjectID", [](const json& v, D& d) { return readString(v, d.DependsOnProjectID); }},
  }};
  return readObject(v, d, kFields);
}

bool readPayload(const json& v, backupPayload& b) {
  using B = backupPayload;
  static const std::array<field<B>, 6> kFields = {{
      {"version", [](const json& v, B& b) { return readInt(v, b.Version); }},
      {"projects", [](const json& v, B& b) { return readList(v, b.Projects, readProject); }},
      {"collections", [](const json& v, B& b) { return readList(v, b.Collections, readCollection); }},
      {"snapshots", [](const json& v, B& b) { return readList(v, b.Snapshots, readSnapshot); }},
      {"scanner_rules", [](const json& v, B& b) { return readList(v, b.ScannerRules, readScannerRule); }},
      {"dependencies", [](const json& v, B& b) { return readList(v, b.Dependencies, readDependency); }},
  }};
  return readObject(v, b, kFields);
}

Error invalidBackup() { return Error(std::string(kInvalidBackup), ErrorKind::Invalid); }

}  // namespace

Result<backupPayload> decodeBackup(std::string_view bytes) {
  if (bytes.size() > kMaxBackupSize) return Fail(invalidBackup());
  try {
    boundedTreeBuilder builder;
    if (!json::sax_parse(bytes.begin(), bytes.end(), &builder)) return Fail(invalidBackup());
    backupPayload payload;
    if (!readPayload(builder.root, payload) || payload.Version != kBackupVersion) return Fail(invalidBackup());
    return payload;
  } catch (const std::exception&) {
    // The parser's own faults and a failed allocation alike: the document is not read.
    return Fail(invalidBackup());
  }
}

}  // namespace orvane::backup::internal
