// The directory scanner: finds project directories below the configured roots.
//
// A directory is a project when it holds one of the marker entries of kMarkerTable
// (marker_table.h). The scanner walks each root to a bounded depth, stops at a project,
// and returns one Candidate per project directory, sorted by path. It reads the file
// system only; everything else about a project is added by its callers.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "config/config.h"
#include "platform/fs.h"

namespace orvane::scanner {

// One marker present in a project directory.
struct Marker {
  std::string File;  // the marker's entry name, e.g. "go.mod"
  std::string Type;  // the project type it indicates, e.g. "go"

  friend bool operator==(const Marker&, const Marker&) = default;
};

// One directory recognised as a project.
struct Candidate {
  std::string RootName;         // name of the root it was found under
  std::string Path;             // root path joined with the directory names below it
  std::string Name;             // last element of Path
  std::string PrimaryType;      // see detectPrimaryType
  std::vector<Marker> Markers;  // markers present, in marker-table order
  Time LastModified;            // modification time of the directory

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Holds the two settings of a walk and nothing else: it is never changed after
// construction, so one Scanner may scan from several threads at once.
class Scanner {
 public:
  // maxDepth is the deepest level below a root that is inspected (a root's direct
  // subdirectories are level 1); ignoreDirs are directory names never walked into,
  // compared exactly and case-sensitively. No defaults are applied.
  Scanner(int maxDepth, const std::vector<std::string>& ignoreDirs);

  // Walks every root in order and returns all candidates sorted by path in ascending
  // byte order (two roots naming the same directory give its candidates twice, next to
  // each other in either order). All or nothing: a root that cannot be listed, or a
  // walked directory whose status or listing cannot be read, ends the scan with the
  // platform's error for that path ("open <path>: ..." / "stat <path>: ...").
  [[nodiscard]] Result<std::vector<Candidate>> Scan(const std::vector<config::RootConfig>& roots) const;

 private:
  // What inspectDirectory learnt from one listing of a directory.
  struct Inspection {
    Candidate candidate;
    bool found = false;                 // at least one marker
    std::vector<fs::DirEntry> entries;  // the listing, reused to find subdirectories
  };

  [[nodiscard]] Status scanRoot(const std::string& rootName, const std::string& rootPath,
                                std::vector<Candidate>& out) const;
  [[nodiscard]] Status walk(const std::string& rootName, const std::string& path, int depth,
                            std::vector<Candidate>& out) const;
  [[nodiscard]] static Result<Inspection> inspectDirectory(const std::string& rootName,
                                                           const std::string& path, const Time& modified);
  bool shouldDescend(const fs::DirEntry& entry) const;
  static bool isSymlink(const fs::DirEntry& entry);
  bool isIgnored(std::string_view name) const;
  static bool containsEntry(const std::vector<fs::DirEntry>& entries, std::string_view name);
  static std::string detectPrimaryType(const std::vector<Marker>& markers);

  int maxDepth_;
  std::set<std::string, std::less<>> ignoreDirs_;
};

// A Scanner with the given depth limit and ignore list (duplicates collapse).
Scanner New(int maxDepth, const std::vector<std::string>& ignoreDirs);

// The last element of path, as path::Base gives it.
std::string NameFromPath(std::string_view path);

}  // namespace orvane::scanner
