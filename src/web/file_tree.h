// The bounded file tree of a project, as data: the files panel of the project page and
// the sidebar of the editor show it.
//
// The walk never follows a symbolic link (links are left out of the tree), leaves out
// directories whose names are in the configured ignore list, lists the contents of
// directories down to depth 6 (the project directory being depth 0), and stops after
// 2000 entries in all. Any directory that cannot be read on the way empties the whole
// tree: a panel that silently misses a subtree would look complete.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"

namespace orvane::web::internal {

inline constexpr int kMaxFileTreeDepth = 6;
inline constexpr int kMaxFileTreeEntries = 2000;

struct fileTreeNode {
  std::string Name;  // the entry's name; a directory's ends in "/"
  std::string Path;  // relative to the project directory, platform separator, no leading one
  bool IsDir = false;
  // A directory's listed entries: directories first, then files, each group by Name in
  // byte order. Empty for files and for directories not descended into.
  std::vector<fileTreeNode> Children;

  friend bool operator==(const fileTreeNode&, const fileTreeNode&) = default;
};

using ignoreSet = std::unordered_set<std::string>;

// The set of directory names the walk leaves out (compared exactly, at any depth).
ignoreSet makeIgnoreSet(const std::vector<std::string>& ignored_dirs);

// The tree below project_dir; empty when any directory on the way cannot be read.
std::vector<fileTreeNode> loadFileTree(const std::string& project_dir,
                                       const std::vector<std::string>& ignored_dirs);

// The walk behind loadFileTree with one shared budget of kMaxFileTreeEntries entries.
// Fails with the listing error of the first directory that cannot be read.
[[nodiscard]] Result<std::vector<fileTreeNode>> buildFileTree(const std::string& root, const ignoreSet& ignored);

// One directory at the given depth; budget is the number of entries still allowed and
// is shared by the whole walk (depth first, in listing order, before each level's sort).
[[nodiscard]] Result<std::vector<fileTreeNode>> buildFileTreeDepth(const std::string& root, const std::string& dir,
                                                                   const ignoreSet& ignored, int depth, int& budget);

}  // namespace orvane::web::internal
