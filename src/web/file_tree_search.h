// Finding a file of a project by name, beyond what the tree lists: the quick-open field
// of the editor and of the project page's files panel asks the server, which walks the
// whole project.
//
// The walk leaves out what the tree leaves out (file_tree.h: ".git", the ignored
// folders, ".cache..." folders, symbolic links) and opens every folder by name inside
// its parent, refusing links, so no result lies outside the project. It is bounded: it
// looks at no more than kMaxFileSearchVisits entries, and a folder it cannot read is
// passed over; the result says when either happened.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace orvane::web::internal {

// The most matches a search returns, best first.
inline constexpr size_t kMaxFileSearchResults = 50;
// The most entries (files and folders) a search looks at.
inline constexpr size_t kMaxFileSearchVisits = 100000;
// The longest query taken, in characters; a longer one is cut.
inline constexpr size_t kMaxFileSearchQuery = 200;

struct fileSearchLimits {
  size_t max_results = kMaxFileSearchResults;
  size_t max_visits = kMaxFileSearchVisits;
};

struct fileSearchHit {
  std::string Name;  // the file's name
  std::string Path;  // relative to the project directory, platform separator

  friend bool operator==(const fileSearchHit&, const fileSearchHit&) = default;
};

struct fileSearchResult {
  std::vector<fileSearchHit> Hits;  // at most max_results
  size_t Matched = 0;               // every match the walk found
  bool Incomplete = false;          // the walk stopped at max_visits entries
  size_t Unreadable = 0;            // folders that could not be read and were passed over
};

// The files of the project whose relative path (with "/" separators) holds every word of
// query, compared in lower case. Best first: the name equal to the query, then names that
// begin with it, then names that hold every word, then the rest; within each, shorter
// paths first, then by path. An empty query finds nothing. Fails with the error of
// opening the project folder ("open <dir>: ...") or the context's when it ends first.
[[nodiscard]] Result<fileSearchResult> findProjectFiles(const Context& ctx, const std::string& project_dir,
                                                        const std::vector<std::string>& ignored_dirs,
                                                        std::string_view query,
                                                        const fileSearchLimits& limits = {});

}  // namespace orvane::web::internal
