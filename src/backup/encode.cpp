#include "backup/encode.h"

#include <cstdio>

#include "base/utf8.h"

namespace orvane::backup::internal {

namespace {

constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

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
  void time(const Time& t) { string(formatBackupTime(t)); }

  void strings(const std::vector<std::string>& list) {
    beginArray();
    for (const std::string& s : list) string(s);
    endArray();
  }
  void integers(const std::vector<int>& list) {
    beginArray();
    for (int n : list) integer(n);
    endArray();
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

void writeGit(jsonWriter& w, const project::GitInfo& g) {
  w.beginObject();
  w.key("IsRepo"); w.boolean(g.IsRepo);
  w.key("Branch"); w.string(g.Branch);
  w.key("Dirty"); w.boolean(g.Dirty);
  w.key("Ahead"); w.integer(g.Ahead);
  w.key("Behind"); w.integer(g.Behind);
  w.key("LastCommitHash"); w.string(g.LastCommitHash);
  w.key("LastCommitSubject"); w.string(g.LastCommitSubject);
  w.key("LastCommitAt"); w.time(g.LastCommitAt);
  w.endObject();
}

void writeProject(jsonWriter& w, const project::Project& p) {
  w.beginObject();
  w.key("ID"); w.string(p.ID);
  w.key("Name"); w.string(p.Name);
  w.key("RootName"); w.string(p.RootName);
  w.key("Path"); w.string(p.Path);
  w.key("PrimaryType"); w.string(p.PrimaryType);
  w.key("Tags"); w.strings({});  // never filled by the system
  w.key("State"); w.string(p.State);
  w.key("Favorite"); w.boolean(p.Favorite);
  w.key("Description"); w.string(p.Description);
  w.key("Notes"); w.string(p.Notes);
  w.key("Labels"); w.strings(p.Labels);
  w.key("LastOpenedAt"); w.time(p.LastOpenedAt);
  w.key("Git"); writeGit(w, p.Git);
  w.key("MiseTools"); w.strings(p.MiseTools);
  w.key("Ports"); w.integers(p.Ports);
  w.key("ComposeFiles"); w.strings(p.ComposeFiles);
  w.key("TodoPath"); w.string(p.TodoPath);
  w.key("ReadmePath"); w.string(p.ReadmePath);
  w.key("Markers"); w.strings(p.Markers);
  w.key("LastModified"); w.time(p.LastModified);
  w.key("LastScannedAt"); w.time(p.LastScannedAt);
  w.endObject();
}

void writeCollection(jsonWriter& w, const project::Collection& c) {
  w.beginObject();
  w.key("ID"); w.integer(c.ID);
  w.key("Name"); w.string(c.Name);
  w.key("Color"); w.string(c.Color);
  w.key("SortOrder"); w.integer(c.SortOrder);
  w.key("ProjectIDs"); w.strings(c.ProjectIDs);
  w.endObject();
}

void writeSnapshot(jsonWriter& w, const project::Snapshot& s) {
  w.beginObject();
  w.key("ID"); w.integer(s.ID);
  w.key("Name"); w.string(s.Name);
  w.key("ProjectIDs"); w.strings(s.ProjectIDs);
  w.key("CreatedAt"); w.time(s.CreatedAt);
  w.endObject();
}

template <typename T, typename Write>
void writeList(jsonWriter& w, const std::vector<T>& list, Write write) {
  w.beginArray();
  for (const T& item : list) write(w, item);
  w.endArray();
}

}  // namespace

std::string formatBackupTime(const Time& t) {
  if (t.IsZero()) return std::string(kZeroTime);
  std::string text = FormatRFC3339UTC(t);  // "...:05Z", whole seconds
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
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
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

std::string encodeBackup(const backupPayload& payload, const Time& exported_at) {
  std::string out;
  out.reserve(1024 + payload.Projects.size() * 900);
  jsonWriter w(out);
  w.beginObject();
  w.key("collections"); writeList(w, payload.Collections, writeCollection);
  w.key("dependencies"); writeList(w, payload.Dependencies, [](jsonWriter& w, const project::Dependency& d) {
    w.beginObject();
    w.key("ProjectID"); w.string(d.ProjectID);
    w.key("DependsOnProjectID"); w.string(d.DependsOnProjectID);
    w.endObject();
  });
  w.key("exported_at"); w.time(exported_at);
  w.key("projects"); writeList(w, payload.Projects, writeProject);
  w.key("scanner_rules"); writeList(w, payload.ScannerRules, [](jsonWriter& w, const project::ScannerRule& r) {
    w.beginObject();
    w.key("Path"); w.string(r.Path);
    w.key("Kind"); w.string(r.Kind);
    w.endObject();
  });
  w.key("snapshots"); writeList(w, payload.Snapshots, writeSnapshot);
  w.key("version"); w.integer(kBackupVersion);
  w.endObject();
  out += '\n';
  return out;
}

}  // namespace orvane::backup::internal
