#include "scanner/scanner.h"

#include <algorithm>
#include <utility>

#include "base/path.h"
#include "scanner/marker_table.h"

namespace orvane::scanner {

// How a walked directory is read, and why each directory is listed only once.
//
// A walked directory needs its listing twice: once to look for marker entries and once
// to find the subdirectories to walk into. Listing is most of the cost of a scan (open,
// read the entries, sort, close), so the listing that inspectDirectory makes for the
// markers is handed back and reused for the descent. The results are the same as with
// a second listing:
//
//  - On a tree that does not change during the scan, a second listing of the same path
//    returns the same entries, so the same subdirectories are walked in the same order.
//  - If the one listing fails, inspectDirectory fails and the scan ends with that
//    listing's error, exactly as when the first of two listings fails.
//  - A second listing could only fail after the first succeeded if the directory was
//    removed or its permissions changed in the instant between the two calls (or the
//    process briefly ran out of descriptors or memory). Then a second listing would
//    have returned the candidate found so far and skipped the subdirectories. Reusing
//    the first listing gives the result of the same scan with that change landing just
//    after the listing instead: the directory is still walked, and a subdirectory that
//    has since gone away fails the scan as any vanished directory does. Both outcomes
//    belong to the same race; on a stable tree the silent case never arises.
//
// Entries are classified from the types the listing reports (no status query per
// entry): only a walked directory's own status is queried, for its modification time
// and to fail the scan with "stat <path>: ..." when it cannot be queried.

Scanner::Scanner(int maxDepth, const std::vector<std::string>& ignoreDirs)
    : maxDepth_(maxDepth), ignoreDirs_(ignoreDirs.begin(), ignoreDirs.end()) {}

Scanner New(int maxDepth, const std::vector<std::string>& ignoreDirs) {
  return Scanner(maxDepth, ignoreDirs);
}

Result<std::vector<Candidate>> Scanner::Scan(const std::vector<config::RootConfig>& roots) const {
  std::vector<Candidate> candidates;
  for (const config::RootConfig& root : roots) {
    TRY(scanRoot(root.Name, root.Path, candidates));
  }
  // Paths compare as bytes (char_traits<char> compares as unsigned char). Two roots
  // naming the same directory give equal paths; their relative order is not promised.
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.Path < b.Path; });
  return candidates;
}

// The root itself is never inspected and files directly in it are ignored; its listing
// failing (a missing or unreadable root) fails the scan with the listing's error.
Status Scanner::scanRoot(const std::string& rootName, const std::string& rootPath,
                         std::vector<Candidate>& out) const {
  std::vector<fs::DirEntry> entries = TRY(fs::ListDir(rootPath));
  for (const fs::DirEntry& entry : entries) {
    if (!shouldDescend(entry)) continue;
    TRY(walk(rootName, path::Join(rootPath, entry.name), 1, out));
  }
  return Ok();
}

// Appends the candidates at and below path to out, in walk order: the directory's own
// candidate first, then those of its subdirectories in listing order.
Status Scanner::walk(const std::string& rootName, const std::string& path, int depth,
                     std::vector<Candidate>& out) const {
  if (depth > maxDepth_) return Ok();

  fs::FileInfo info = TRY(fs::Stat(path));
  Inspection inspection = TRY(inspectDirectory(rootName, path, info.modified));

  if (inspection.found) {
    const std::vector<Marker>& markers = inspection.candidate.Markers;
    bool is_project =
        std::any_of(markers.begin(), markers.end(), [](const Marker& m) { return m.Type != kDocsType; });
    out.push_back(std::move(inspection.candidate));
    if (is_project) return Ok();
  }

  // Subdirectories one level deeper than the limit would not be inspected anyway.
  if (depth + 1 > maxDepth_) return Ok();
  for (const fs::DirEntry& entry : inspection.entries) {
    if (!shouldDescend(entry)) continue;
    TRY(walk(rootName, path::Join(path, entry.name), depth + 1, out));
  }
  return Ok();
}

Result<Scanner::Inspection> Scanner::inspectDirectory(const std::string& rootName, const std::string& path,
                                                      const Time& modified) {
  Inspection inspection;
  inspection.entries = TRY(fs::ListDir(path));

  std::vector<Marker> markers;
  for (const MarkerRow& row : kMarkerTable) {
    if (containsEntry(inspection.entries, row.file)) {
      markers.push_back(Marker{std::string(row.file), std::string(row.type)});
    }
  }
  inspection.found = !markers.empty();

  Candidate& c = inspection.candidate;
  c.RootName = rootName;
  c.Path = path;
  c.Name = NameFromPath(path);
  c.PrimaryType = detectPrimaryType(markers);
  c.Markers = std::move(markers);
  c.LastModified = modified;
  return inspection;
}

// A link to a directory is listed as a link, not as a directory, so links are never
// followed; hidden directories (".git", ".venv", ".cache", ...) are never entered.
bool Scanner::shouldDescend(const fs::DirEntry& entry) const {
  if (entry.type != fs::EntryType::Directory) return false;
  if (isSymlink(entry)) return false;
  if (!entry.name.empty() && entry.name.front() == '.') return false;
  if (isIgnored(entry.name)) return false;
  return true;
}

bool Scanner::isSymlink(const fs::DirEntry& entry) { return entry.type == fs::EntryType::Symlink; }

bool Scanner::isIgnored(std::string_view name) const { return ignoreDirs_.contains(name); }

// Files, directories and links all count. Listings come in ascending byte order of
// names, so a binary search finds the name.
bool Scanner::containsEntry(const std::vector<fs::DirEntry>& entries, std::string_view name) {
  auto it = std::lower_bound(entries.begin(), entries.end(), name,
                             [](const fs::DirEntry& e, std::string_view n) { return e.name < n; });
  return it != entries.end() && it->name == name;
}

// The first marker with a toolchain type wins; without one, the first marker ("git" or
// "docs"); without markers, "unknown".
std::string Scanner::detectPrimaryType(const std::vector<Marker>& markers) {
  for (const Marker& m : markers) {
    if (std::find(kToolchainTypes.begin(), kToolchainTypes.end(), m.Type) != kToolchainTypes.end()) {
      return m.Type;
    }
  }
  if (!markers.empty()) return markers.front().Type;
  return std::string(kUnknownType);
}

std::string NameFromPath(std::string_view path) { return path::Base(path); }

}  // namespace orvane::scanner
