// Which folders the live catalogue watches: the structure folders where projects come
// and go, and inside each project the folders whose changes can alter its record.
//
// A project's own folders fall into two groups. The core is the project folder and its
// git metadata (".git" and the folders below it, except the object store, the reflogs
// and the hooks, which change with every commit but never alone); without the core a
// project cannot be watched at all. The working tree is every other folder, except
// "node_modules" and the configured ignored folders wherever they stand. Symbolic
// links are never followed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/config.h"

namespace orvane::watch {

// Folder names that are never watched inside a project: the configured ignored
// folders and "node_modules".
struct FolderRules {
  std::unordered_set<std::string> left_out;
};

FolderRules RulesFromConfig(const config::Config& cfg);

// True when a change at rel (a path relative to the project folder, '/'-separated)
// cannot alter the project's record as the catalogue shows it: it lies inside a
// left-out folder, the git object store, reflogs or hooks, or it is one of git's lock
// files, which git renames onto the real file (a change seen then) or removes unused.
bool IgnoredChange(std::string_view rel, const FolderRules& rules);

// True when the folder at rel (relative to the project folder) is left out of the watch.
bool LeftOutFolder(std::string_view rel, const FolderRules& rules);

// rel and name joined with '/'; either may be empty (the project folder itself, or an
// event about the watched folder rather than an entry in it).
std::string JoinRelative(const std::string& rel, const std::string& name);

struct ProjectFolders {
  std::vector<std::string> core;      // absolute paths: the project folder, then git metadata
  std::vector<std::string> tree;      // absolute paths of working-tree folders, breadth first
  std::vector<std::string> tree_rel;  // the same, relative to the project folder
  std::vector<std::string> core_rel;
  bool git_elsewhere = false;  // ".git" is a file: the metadata lives in another folder
  bool cut = false;            // the tree held more folders than `limit` allowed
};

// The folders of the project at path, core first; the listing stops once core and tree
// together hold limit folders (cut is set then). A folder that cannot be listed is
// still returned but not entered.
ProjectFolders ListProjectFolders(const std::string& path, const FolderRules& rules, size_t limit);

// The roots and every folder below them that the scanner walks into (within the depth
// limit, neither hidden nor ignored nor a link) and that is no finished project: where a
// new project can appear or an old one vanish. A root that cannot be listed is still
// returned.
std::vector<std::string> StructureFolders(const config::Config& cfg);

}  // namespace orvane::watch
