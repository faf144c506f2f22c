// The file tree of a project, as data: the files panel of the project page and the
// sidebar of the editor show it, one folder at a time.
//
// A page shows the project's top folder with every folder closed, except the folders on
// the way to the file that is open; the browser asks for a folder's entries when the
// user opens it. So a repository with thousands of objects below ".git", or a folder of
// ten thousand files, costs nothing until someone looks into it, and a top-level
// "README.md" or "src/" is always listed.
//
// What a listing leaves out is what the download leaves out: folders named ".git",
// folders named like an entry of the configured ignore list (compared exactly, at any
// depth) and folders whose names begin with ".cache"; a file of such a name is kept.
// Symbolic links are neither listed nor followed: every folder is opened from the
// project folder one name at a time, refusing links, so a listing never leaves the
// project. One listing holds at most kMaxFileTreeEntries entries and says how many it
// left out; the file search (file_tree_search.h) finds the rest by name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"

namespace orvane::web::internal {

// The most entries one folder's listing holds.
inline constexpr size_t kMaxFileTreeEntries = 2000;

struct fileTreeNode {
  std::string Name;  // the entry's name; a directory's ends in "/"
  std::string Path;  // relative to the project directory, platform separator, no leading one
  bool IsDir = false;
  // An open directory's listing: directories first, then files, each group by Name in
  // byte order. Empty for files and for closed directories.
  std::vector<fileTreeNode> Children;
  bool Open = false;  // a directory whose listing Children holds
  size_t Total = 0;   // the entries an open directory holds; more than Children when cut

  friend bool operator==(const fileTreeNode&, const fileTreeNode&) = default;
};

// One folder's listing.
struct fileTreeFolder {
  std::vector<fileTreeNode> Entries;  // in the order of fileTreeNode::Children
  size_t Total = 0;                   // the entries the folder holds after the skip rules

  bool Cut() const { return Total > Entries.size(); }
};

using ignoreSet = std::unordered_set<std::string>;

// The set of directory names a listing leaves out: the configured names and ".git".
ignoreSet makeIgnoreSet(const std::vector<std::string>& ignored_dirs);

// True when a directory of this name is left out: a name of the set, or one beginning
// with ".cache".
bool isHiddenTreeDir(const ignoreSet& ignored, std::string_view name);

// The folder rel of the project ("" or "." for the project folder; "/" separators are
// taken as the platform's), its first kMaxFileTreeEntries entries after the skip rules.
// Fails with
//   "ungueltiger Ordnerpfad"                  rel absolute or holding a NUL byte;
//   "Ordner liegt ausserhalb des Projekts"    rel climbs out of the project lexically;
//   "Ordner ist ausgeblendet"                 a folder on the way is left out by the rules;
//   "Ordner lesen: <error>"                   the project or a folder on the way cannot be
//                                             opened (missing, a symbolic link, not a folder)
//                                             or listed.
[[nodiscard]] Result<fileTreeFolder> listFileTreeFolder(const std::string& project_dir, std::string_view rel,
                                                        const ignoreSet& ignored);

// The project folder's listing, with the folders on the way to open_path (a path in the
// project, "/" separators allowed) open, each holding its own listing, so that the entry
// open_path names is shown. A folder on the way that cannot be listed stays closed. Fails
// as listFileTreeFolder for the project folder itself.
[[nodiscard]] Result<fileTreeFolder> loadFileTree(const std::string& project_dir,
                                                  const std::vector<std::string>& ignored_dirs,
                                                  std::string_view open_path = {});

// A project path as pages and links write it: with "/" between its elements.
std::string slashPath(std::string_view platform_path);

}  // namespace orvane::web::internal
