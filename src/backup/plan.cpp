// PlanImport: every entry of a document, and what the import would do with it.
#include <algorithm>
#include <set>
#include <utility>

#include "backup/base64.h"
#include "backup/decode.h"
#include "backup/import.h"
#include "base/path.h"
#include "base/strings.h"
#include "base/terminal_text.h"
#include "base/utf8.h"
#include "platform/sha1.h"

namespace orvane::backup {

namespace {

// What the store accepts; checked here too so that the preview can say which entries
// it will refuse. The store checks them again when the plan is applied.
constexpr size_t kMaxNameLength = 80;          // collection and snapshot names
constexpr size_t kMaxDescriptionLength = 500;  // characters
constexpr size_t kMaxNotesLength = 5000;       // characters

constexpr std::string_view kRefusedText = "enthält Zeichen, die die Formulare ablehnen";
constexpr std::string_view kInvalidName = "Name leer oder länger als 80 Zeichen";

// A text the pages' forms would refuse: a control character (NUL, ESC, BEL, C1 and the
// like) or a bidirectional formatting character anywhere, and tabs and line breaks
// outside the multi-line fields.
bool refusedText(std::string_view text, bool multi_line = false) {
  for (size_t i = 0; i < text.size();) {
    size_t size = 0;
    const char32_t r = utf8::DecodeRune(text.substr(i), size);
    // Moves on by at least one byte even when the decoder reports size 0, so the loop ends on
    // malformed input too.
    i += size == 0 ? 1 : size;
    // Invalid UTF-8 shows as the error rune with a size of at most 1. A properly encoded U+FFFD is
    // three bytes long and passes this test.
    if (r == utf8::kRuneError && size <= 1) return true;
    if (multi_line && (r == '\t' || r == '\n' || r == '\r')) continue;
    if (IsControlOrBidi(r)) return true;
  }
  return false;
}

bool anyRefused(const std::vector<std::string>& texts) {
  return std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return refusedText(t); });
}

bool validName(std::string_view name) {
  // The limit counts characters of the trimmed name, so spaces at the edges cost nothing and a
  // name of spaces alone is invalid.
  const std::string_view trimmed = TrimSpace(name);
  return !trimmed.empty() && utf8::Length(trimmed) <= kMaxNameLength;
}

bool validColor(std::string_view color) {
  if (color.size() != 7 || color[0] != '#') return false;
  return std::all_of(color.begin() + 1, color.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// Whether path lies in one of roots (or is one), by text after cleaning.
bool insideRoots(std::string_view cleaned, const std::vector<std::string>& roots) {
  for (const std::string& raw : roots) {
    // Skipped before cleaning, so an empty root never takes part in the comparison.
    if (raw.empty()) continue;
    const std::string root = path::Clean(raw);
    if (cleaned == root) return true;
    const bool root_ends_in_separator = root.back() == path::kSeparator;
    // A prefix alone is not enough: with root "/home/me/dev", the path "/home/me/dev2" has '2' at
    // index 12 instead of a separator and is outside. The root "/" already ends in the separator,
    // so there the prefix decides.
    if (cleaned.starts_with(root) && (root_ends_in_separator || (cleaned.size() > root.size() &&
                                                                 cleaned[root.size()] == path::kSeparator))) {
      return true;
    }
  }
  return false;
}

// Matches by ID only and never plans an add. Each early or refusing exit leaves Action at its
// default and gives a Reason; only the last branch sets kUpdate.
PlannedProject planProject(const project::Project& entry,
                           const std::map<std::string, std::string, std::less<>>& paths) {
  PlannedProject p;
  p.ID = entry.ID;
  p.Description = entry.Description;
  p.Notes = entry.Notes;
  p.Labels = entry.Labels;
  const auto stored = paths.find(entry.ID);
  if (stored == paths.end()) {
    p.Reason = "Projekt nicht im Katalog";
    return p;
  }
  // The path comes from the catalogue; the one in the document is ignored.
  p.Path = stored->second;
  if (refusedText(entry.Description, true) || refusedText(entry.Notes, true) || anyRefused(entry.Labels)) {
    p.Reason = std::string(kRefusedText);
  } else if (utf8::Length(entry.Description) > kMaxDescriptionLength ||
             utf8::Length(entry.Notes) > kMaxNotesLength) {
    p.Reason = "Beschreibung oder Notizen zu lang";
  } else {
    p.Action = Change::kUpdate;
  }
  return p;
}

// known: the lower-cased names of the stored collections and of those the plan creates.
PlannedCollection planCollection(const project::Collection& entry, std::set<std::string>& known) {
  // Entries depend on the ones before them, because an accepted new name joins known. With "Work"
  // new to the store, a first entry "Work" is an add and a later "WORK" an update.
  PlannedCollection c;
  c.Name = entry.Name;
  c.Color = entry.Color;
  c.ProjectIDs = entry.ProjectIDs;
  if (refusedText(entry.Name) || refusedText(entry.Color) || anyRefused(entry.ProjectIDs)) {
    c.Reason = std::string(kRefusedText);
    return c;
  }
  // Found again by the name as written, ignoring letter case: the stored name stays.
  const std::string folded = utf8::Lower(entry.Name);
  // Looked up untrimmed and before validName, so a name that is already known is not held to the
  // length rule.
  if (known.contains(folded)) {
    c.Action = Change::kUpdate;
    c.MembersAssigned = true;
  } else if (!validName(entry.Name)) {
    c.Reason = std::string(kInvalidName);
    return c;
  } else {
    // For " Work ", folded is " work " and stored is "work". If "work" is known the entry is
    // refused; otherwise the collection is added, but without members, since the two forms differ.
    const std::string stored = utf8::Lower(TrimSpace(entry.Name));
    if (known.contains(stored)) {
      // The trimmed name exists, but the name as written finds nothing to update.
      c.Reason = "Name mit Leerzeichen am Rand";
      return c;
    }
    c.Action = Change::kAdd;
    known.insert(stored);
    // The store keeps the name trimmed; an entry written with spaces around it does not
    // find it again, so its members stay where they are.
    c.MembersAssigned = stored == folded;
    if (!c.MembersAssigned) c.Reason = "Name mit Leerzeichen am Rand: Mitglieder nicht zugeordnet";
  }
  // A bad color does not refuse the entry; the rest of it still applies. An empty color is passed
  // over without a reason.
  c.ColorApplied = validColor(entry.Color);
  if (!c.ColorApplied && !entry.Color.empty()) {
    c.Reason = "Farbe " + entry.Color + " ungültig, bleibt unverändert";
  }
  return c;
}

// Not compared with stored snapshots or earlier entries: each entry with an acceptable name is an
// add, even when the same name occurs twice.
PlannedSnapshot planSnapshot(const project::Snapshot& entry) {
  PlannedSnapshot s;
  s.Name = entry.Name;
  s.ProjectIDs = entry.ProjectIDs;
  if (refusedText(entry.Name) || anyRefused(entry.ProjectIDs)) {
    s.Reason = std::string(kRefusedText);
  } else if (!validName(entry.Name)) {
    s.Reason = std::string(kInvalidName);
  } else {
    s.Action = Change::kAdd;
  }
  return s;
}

// Keeps rules in step with the plan, so each entry is judged against the state its predecessors
// leave behind, not just against the store.
PlannedRule planRule(const project::ScannerRule& entry, std::map<std::string, std::string>& rules,
                     const std::vector<std::string>& roots) {
  PlannedRule r;
  r.Path = entry.Path;
  r.Kind = entry.Kind;
  if (refusedText(entry.Path) || refusedText(entry.Kind)) {
    r.Reason = std::string(kRefusedText);
    return r;
  }
  r.Path = path::Clean(TrimSpace(entry.Path));
  // Information for the plan only: a rule outside the roots still gets its action below.
  r.OutsideRoots = !insideRoots(r.Path, roots);
  if (r.Path == "." || (entry.Kind != "manual" && entry.Kind != "ignore")) {
    r.Reason = "ungültige Regel";
    return r;
  }
  // try_emplace leaves an existing kind untouched and points at it, so the old kind can still be
  // compared. With "/a" stored as manual, two "ignore" entries for "/a" give kUpdate, then
  // kUnchanged.
  auto [at, added] = rules.try_emplace(r.Path, entry.Kind);
  if (added) {
    r.Action = Change::kAdd;
  } else {
    r.Action = at->second == entry.Kind ? Change::kUnchanged : Change::kUpdate;
    at->second = entry.Kind;
  }
  return r;
}

// Pairs are directed: (a, b) and (b, a) count as two dependencies. A new pair is inserted as it is
// tested, so repeating it later in the document gives kUnchanged.
PlannedDependency planDependency(const project::Dependency& entry,
                                 std::set<std::pair<std::string, std::string>>& pairs) {
  PlannedDependency d;
  d.ProjectID = entry.ProjectID;
  d.DependsOnProjectID = entry.DependsOnProjectID;
  if (refusedText(entry.ProjectID) || refusedText(entry.DependsOnProjectID)) {
    d.Reason = std::string(kRefusedText);
  } else if (entry.ProjectID.empty() || entry.DependsOnProjectID.empty() ||
             entry.ProjectID == entry.DependsOnProjectID) {
    d.Reason = "ungültige Abhängigkeit";
  } else {
    d.Action =
        pairs.emplace(entry.ProjectID, entry.DependsOnProjectID).second ? Change::kAdd : Change::kUnchanged;
  }
  return d;
}

// The canonical text of the plan: every entry with its change, fields separated by
// unit separators (which no accepted text holds) and entries by record separators.
class digestText {
 public:
  void entry(std::string_view kind, Change action) {
    text_ += '\x1e';
    text_ += kind;
    text_ += static_cast<char>('0' + static_cast<int>(action));
  }
  // The length prefix fixes where each value ends: "ab","c" and "a","bc" yield different text.
  // This also holds for refused entries, which are digested too and may contain the separators
  // themselves.
  void add(std::string_view value) {
    text_ += '\x1f';
    text_ += std::to_string(value.size());
    text_ += ':';
    text_ += value;
  }
  // The explicit string_view matters: a bare literal would convert to bool in preference to
  // string_view and call this overload again without end.
  void add(bool value) { add(std::string_view(value ? "1" : "0")); }
  void add(const std::vector<std::string>& values) {
    // The count goes first, so the end of a list cannot be confused with the field that follows
    // it.
    add(std::string_view(std::to_string(values.size())));
    for (const std::string& v : values) add(std::string_view(v));
  }
  std::string hex() const {
    constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Read as unsigned char, so that the shift below gives an index from 0 to 15 for bytes above
    // 127 as well.
    for (unsigned char byte : platform::Sha1(text_)) {
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
    return out;
  }

 private:
  std::string text_;
};

// Covers actions, stored project paths and OutsideRoots besides the document's own values, so the
// same document gets another digest once a change in the store or the roots alters one of them.
// Reason is left out. A planned field that should count must be added here, and reordering fields
// changes every digest.
std::string digestOf(const ImportPlan& plan) {
  digestText d;
  for (const PlannedProject& p : plan.Projects) {
    d.entry("p", p.Action);
    d.add(std::string_view(p.ID));
    d.add(std::string_view(p.Path));
    d.add(std::string_view(p.Description));
    d.add(std::string_view(p.Notes));
    d.add(p.Labels);
  }
  for (const PlannedCollection& c : plan.Collections) {
    d.entry("c", c.Action);
    d.add(std::string_view(c.Name));
    d.add(std::string_view(c.Color));
    d.add(c.ColorApplied);
    d.add(c.ProjectIDs);
    d.add(c.MembersAssigned);
  }
  for (const PlannedSnapshot& s : plan.Snapshots) {
    d.entry("s", s.Action);
    d.add(std::string_view(s.Name));
    d.add(s.ProjectIDs);
  }
  for (const PlannedRule& r : plan.ScannerRules) {
    d.entry("r", r.Action);
    d.add(std::string_view(r.Path));
    d.add(std::string_view(r.Kind));
    d.add(r.OutsideRoots);
  }
  for (const PlannedDependency& dep : plan.Dependencies) {
    d.entry("d", dep.Action);
    d.add(std::string_view(dep.ProjectID));
    d.add(std::string_view(dep.DependsOnProjectID));
  }
  return d.hex();
}

}  // namespace

// Only reads the store. A document that fails to decode or a failed listing returns its error at
// once, without a partial plan.
Result<ImportPlan> PlanImport(const Context& ctx, const storage::Store& store, std::string_view document,
                              const std::vector<std::string>& roots) {
  const internal::backupPayload payload = TRY(internal::decodeBackup(document));

  ImportPlan plan;
  for (const project::Project& p : TRY(store.ListProjects(ctx))) plan.ProjectPaths.emplace(p.ID, p.Path);
  // Working copies of the store's state, which the planning functions update as they go. Names are
  // lower-cased here because planCollection looks them up that way.
  std::set<std::string> collection_names;
  for (const project::Collection& c : TRY(store.ListCollections(ctx)))
    collection_names.insert(utf8::Lower(c.Name));
  std::map<std::string, std::string> rules;
  for (const project::ScannerRule& r : TRY(store.ListScannerRules(ctx))) rules.emplace(r.Path, r.Kind);
  std::set<std::pair<std::string, std::string>> pairs;
  for (const project::Dependency& d : TRY(store.ListDependencies(ctx))) {
    pairs.emplace(d.ProjectID, d.DependsOnProjectID);
  }

  // Entries keep the document's order, which decides the outcome for repeated collections, rules
  // and dependencies.
  for (const auto& entry : payload.Projects) plan.Projects.push_back(planProject(entry, plan.ProjectPaths));
  for (const auto& entry : payload.Collections)
    plan.Collections.push_back(planCollection(entry, collection_names));
  for (const auto& entry : payload.Snapshots) plan.Snapshots.push_back(planSnapshot(entry));
  for (const auto& entry : payload.ScannerRules) plan.ScannerRules.push_back(planRule(entry, rules, roots));
  for (const auto& entry : payload.Dependencies) plan.Dependencies.push_back(planDependency(entry, pairs));

  // Encodes the bytes as received rather than the decoded payload, so keys the decoder skips are
  // carried along.
  plan.Payload = internal::base64Encode(document);
  // Must come after the lists are filled, since digestOf reads them. Payload itself is not part of
  // the digest.
  plan.Digest = digestOf(plan);
  return plan;
}

}  // namespace orvane::backup
