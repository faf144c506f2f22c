// The records of the backup document, each described once: a table per record lists
// its members in the order they are written, and both the encoder and the decoder walk
// that table. A field added to a table is therefore written and read back alike; one
// left out of it is neither.
//
// A table row is made from a member pointer (`member<&GitInfo::Branch>("Branch")`),
// whose type picks how the value is written and read; the few members with a rule of
// their own ("Tags", "version", "exported_at") give their two functions by hand.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "backup/payload.h"
#include "base/time.h"
#include "base/utf8.h"
#include "project/model.h"

namespace orvane::backup::internal {

using json = nlohmann::json;

// Appends s as a JSON string (see encode.h).
void appendJSONString(std::string& out, std::string_view s);
// RFC 3339 in UTC, the zero time as "0001-01-01T00:00:00Z" (see encode.h).
std::string formatBackupTime(const Time& t);

// A tiny writer of compact JSON that knows whether a separator is due.
class jsonWriter {
 public:
  explicit jsonWriter(std::string& out) : out_(out) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }

  void key(std::string_view name) {
    separate();
    appendJSONString(out_, name);
    out_ += ':';
    after_key_ = true;
  }
  void string(std::string_view s) {
    separate();
    appendJSONString(out_, s);
  }
  void integer(int64_t n) {
    separate();
    out_ += std::to_string(n);
  }
  void boolean(bool b) {
    separate();
    out_ += b ? "true" : "false";
  }

 private:
  void separate() {
    if (after_key_) {
      after_key_ = false;
    } else if (need_comma_) {
      out_ += ',';
    }
    need_comma_ = true;
  }
  void open(char c) {
    separate();
    out_ += c;
    need_comma_ = false;
  }
  void close(char c) {
    out_ += c;
    need_comma_ = true;
  }

  std::string& out_;
  bool need_comma_ = false;
  bool after_key_ = false;
};

// One member of a record: its key and how its value is written and read. `read`
// returns false for a value of the wrong type; null leaves the member as it is.
template <typename Record>
struct field {
  std::string_view name;
  void (*write)(jsonWriter&, const Record&);
  bool (*read)(const json&, Record&);
};

// ---- Values, by type. Declared first so that the record tables below can use each
// other (a project holds a GitInfo).

void writeValue(jsonWriter& w, const std::string& v);
void writeValue(jsonWriter& w, bool v);
void writeValue(jsonWriter& w, int64_t v);
void writeValue(jsonWriter& w, int v);
void writeValue(jsonWriter& w, const Time& v);
void writeValue(jsonWriter& w, const project::GitInfo& v);
template <typename T>
void writeValue(jsonWriter& w, const std::vector<T>& list);

bool readValue(const json& v, std::string& out);
bool readValue(const json& v, bool& out);
bool readValue(const json& v, int64_t& out);
bool readValue(const json& v, int& out);
bool readValue(const json& v, Time& out);
bool readValue(const json& v, project::GitInfo& out);
template <typename T>
bool readValue(const json& v, std::vector<T>& out);

template <auto Member>
struct memberCodec;
template <typename Record, typename Value, Value Record::*Member>
struct memberCodec<Member> {
  using record_type = Record;
  static void write(jsonWriter& w, const Record& r) { writeValue(w, r.*Member); }
  static bool read(const json& v, Record& r) { return readValue(v, r.*Member); }
};

// The row for a plain member: written and read by its type.
template <auto Member>
constexpr field<typename memberCodec<Member>::record_type> member(std::string_view name) {
  return {name, &memberCodec<Member>::write, &memberCodec<Member>::read};
}

// ---- The record tables, in the order the document writes the members.

inline constexpr std::array kGitFields = {
    member<&project::GitInfo::IsRepo>("IsRepo"),
    member<&project::GitInfo::Branch>("Branch"),
    member<&project::GitInfo::Dirty>("Dirty"),
    member<&project::GitInfo::Ahead>("Ahead"),
    member<&project::GitInfo::Behind>("Behind"),
    member<&project::GitInfo::LastCommitHash>("LastCommitHash"),
    member<&project::GitInfo::LastCommitSubject>("LastCommitSubject"),
    member<&project::GitInfo::LastCommitAt>("LastCommitAt"),
};

// "Tags" is never filled by the system: it is written as an empty list whatever the
// record holds, and read like any list.
inline constexpr field<project::Project> kTagsField = {
    "Tags",
    [](jsonWriter& w, const project::Project&) {
      w.beginArray();
      w.endArray();
    },
    [](const json& v, project::Project& p) { return readValue(v, p.Tags); },
};

inline constexpr std::array kProjectFields = {
    member<&project::Project::ID>("ID"),
    member<&project::Project::Name>("Name"),
    member<&project::Project::RootName>("RootName"),
    member<&project::Project::Path>("Path"),
    member<&project::Project::PrimaryType>("PrimaryType"),
    kTagsField,
    member<&project::Project::State>("State"),
    member<&project::Project::Favorite>("Favorite"),
    member<&project::Project::Description>("Description"),
    member<&project::Project::Notes>("Notes"),
    member<&project::Project::Labels>("Labels"),
    member<&project::Project::LastOpenedAt>("LastOpenedAt"),
    member<&project::Project::Git>("Git"),
    member<&project::Project::MiseTools>("MiseTools"),
    member<&project::Project::Ports>("Ports"),
    member<&project::Project::ComposeFiles>("ComposeFiles"),
    member<&project::Project::TodoPath>("TodoPath"),
    member<&project::Project::ReadmePath>("ReadmePath"),
    member<&project::Project::Markers>("Markers"),
    member<&project::Project::LastModified>("LastModified"),
    member<&project::Project::LastScannedAt>("LastScannedAt"),
};

inline constexpr std::array kCollectionFields = {
    member<&project::Collection::ID>("ID"),
    member<&project::Collection::Name>("Name"),
    member<&project::Collection::Color>("Color"),
    member<&project::Collection::SortOrder>("SortOrder"),
    member<&project::Collection::ProjectIDs>("ProjectIDs"),
};

inline constexpr std::array kSnapshotFields = {
    member<&project::Snapshot::ID>("ID"),
    member<&project::Snapshot::Name>("Name"),
    member<&project::Snapshot::ProjectIDs>("ProjectIDs"),
    member<&project::Snapshot::CreatedAt>("CreatedAt"),
};

inline constexpr std::array kScannerRuleFields = {
    member<&project::ScannerRule::Path>("Path"),
    member<&project::ScannerRule::Kind>("Kind"),
};

inline constexpr std::array kDependencyFields = {
    member<&project::Dependency::ProjectID>("ProjectID"),
    member<&project::Dependency::DependsOnProjectID>("DependsOnProjectID"),
};

// "exported_at" is informative: a document whose time does not parse is still read
// (the time stays zero), as no step of the import uses it.
inline constexpr field<backupPayload> kExportedAtField = {
    "exported_at",
    [](jsonWriter& w, const backupPayload& b) { writeValue(w, b.ExportedAt); },
    [](const json& v, backupPayload& b) {
      Time t;
      if (readValue(v, t)) b.ExportedAt = t;
      return true;
    },
};

// "version" is always written as the one version this system writes.
inline constexpr field<backupPayload> kVersionField = {
    "version",
    [](jsonWriter& w, const backupPayload&) { w.integer(kBackupVersion); },
    [](const json& v, backupPayload& b) { return readValue(v, b.Version); },
};

// The top-level members in the byte order of their keys.
inline constexpr std::array kPayloadFields = {
    member<&backupPayload::Collections>("collections"),
    member<&backupPayload::Dependencies>("dependencies"),
    kExportedAtField,
    member<&backupPayload::Projects>("projects"),
    member<&backupPayload::ScannerRules>("scanner_rules"),
    member<&backupPayload::Snapshots>("snapshots"),
    kVersionField,
};

// ---- Records through their tables.

template <typename Record, size_t N>
void writeRecord(jsonWriter& w, const Record& record, const std::array<field<Record>, N>& fields) {
  w.beginObject();
  for (const field<Record>& f : fields) {
    w.key(f.name);
    f.write(w, record);
  }
  w.endObject();
}

// True when folded (a key already lower-cased) is name (ASCII) ignoring letter case.
inline bool matchesField(std::string_view folded, std::string_view name) {
  if (folded.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (folded[i] != c) return false;
  }
  return true;
}

// Reads an object into record through its table. Keys match a field ignoring letter
// case; a key that matches no field is skipped; two keys that match one field make the
// document ambiguous and are refused.
template <typename Record, size_t N>
bool readRecord(const json& v, Record& record, const std::array<field<Record>, N>& fields) {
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

// The table of each record type, for the lists of records.
inline const auto& fieldsOf(const project::Project*) { return kProjectFields; }
inline const auto& fieldsOf(const project::Collection*) { return kCollectionFields; }
inline const auto& fieldsOf(const project::Snapshot*) { return kSnapshotFields; }
inline const auto& fieldsOf(const project::ScannerRule*) { return kScannerRuleFields; }
inline const auto& fieldsOf(const project::Dependency*) { return kDependencyFields; }

template <typename T>
concept tabledRecord = requires(const T* p) { fieldsOf(p); };

template <typename T>
void writeValue(jsonWriter& w, const std::vector<T>& list) {
  w.beginArray();
  for (const T& item : list) {
    if constexpr (tabledRecord<T>) {
      writeRecord(w, item, fieldsOf(static_cast<const T*>(nullptr)));
    } else {
      writeValue(w, item);
    }
  }
  w.endArray();
}

template <typename T>
bool readValue(const json& v, std::vector<T>& out) {
  if (v.is_null()) return true;
  if (!v.is_array()) return false;
  out.clear();
  out.reserve(v.size());
  for (const json& element : v) {
    T item{};
    bool ok = false;
    if constexpr (tabledRecord<T>) {
      ok = readRecord(element, item, fieldsOf(static_cast<const T*>(nullptr)));
    } else {
      ok = readValue(element, item);
    }
    if (!ok) return false;
    out.push_back(std::move(item));
  }
  return true;
}

}  // namespace orvane::backup::internal
