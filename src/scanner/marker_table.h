// The marker files that make a directory a project, and what each one says about it.
#pragma once

#include <array>
#include <string_view>

namespace orvane::scanner {

struct MarkerRow {
  std::string_view file;  // entry name, compared byte for byte
  std::string_view type;  // project type the entry indicates
};

// The order matters twice: it is the order of a candidate's markers, and it breaks ties
// when the primary type is chosen.
inline constexpr std::array<MarkerRow, 11> kMarkerTable = {{
    {".git", "git"},
    {"go.mod", "go"},
    {"package.json", "node"},
    {"pyproject.toml", "python"},
    {"requirements.txt", "python"},
    {"Cargo.toml", "rust"},
    {"composer.json", "php"},
    {"docker-compose.yml", "docker"},
    {"compose.yml", "docker"},
    {".mise.toml", "mise"},
    {"README.md", "docs"},
}};

// A directory whose markers are all of this type is documentation, not a finished
// project: it becomes a candidate and the walk goes on below it.
inline constexpr std::string_view kDocsType = "docs";

// The type given to a directory without markers.
inline constexpr std::string_view kUnknownType = "unknown";

// Types that describe a build or tool setup. They win over "git" and "docs" as the
// primary type, whatever their position among the markers.
inline constexpr std::array<std::string_view, 7> kToolchainTypes = {
    "go", "node", "python", "rust", "php", "docker", "mise",
};

}  // namespace orvane::scanner
