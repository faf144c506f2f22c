/*
 * Works out which folders to watch by reading the disk, and judges from a relative path alone
 * whether a change matters. StructureFolders walks down from the roots to where projects come and
 * go, while ListProjectFolders walks one project, git metadata first and the working tree after
 * it. Both use a queue, so shallow folders come before deep ones. The path tests split a path into
 * elements and apply the same name rules as the project listing, so that folders and events are
 * judged alike. No state is kept between calls.
 */
#include "watch/watch_plan.h"

#include <deque>

#include "base/path.h"
#include "platform/fs.h"
#include "scanner/marker_table.h"

namespace orvane::watch {

namespace {

constexpr std::string_view kGitDir = ".git";
// Folders of the git metadata whose changes always come with a change elsewhere in it
// (a ref, HEAD, the index) and that can hold tens of thousands of folders.
constexpr std::string_view kGitLeftOut[] = {"objects", "logs", "hooks", "lfs", "modules"};
constexpr std::string_view kNodeModules = "node_modules";

// The views point into the text behind rel and must not outlive it. "src/a" gives "src" and "a",
// an empty path gives no elements, and a trailing slash adds none.
std::vector<std::string_view> elements(std::string_view rel) {
  std::vector<std::string_view> out;
  while (!rel.empty()) {
    size_t slash = rel.find('/');
    out.push_back(rel.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rel.remove_prefix(slash + 1);
  }
  return out;
}

// Whole names are compared: with "build" configured, "build2" is still watched.
bool leftOutName(std::string_view name, const FolderRules& rules) {
  return name == kNodeModules || rules.left_out.contains(std::string(name));
}

bool isGitLeftOut(std::string_view name) {
  for (std::string_view n : kGitLeftOut) {
    if (n == name) return true;
  }
  return false;
}

// True when the folder rel (relative to a project) is not watched.
bool leftOutElements(const std::vector<std::string_view>& parts, size_t count, const FolderRules& rules) {
  // Only a ".git" in first place switches to the git rules. There the second element alone
  // decides, so ".git/objects" is left out, while ".git/refs/heads/build" stays although "build"
  // may be a configured name: it belongs to a branch, not to build output.
  const bool in_git = !parts.empty() && parts[0] == kGitDir;
  for (size_t i = 0; i < count; ++i) {
    if (in_git) {
      if (i == 1 && isGitLeftOut(parts[i])) return true;
      continue;
    }
    if (leftOutName(parts[i], rules)) return true;
  }
  return false;
}

bool isFinishedProject(const std::vector<fs::DirEntry>& entries) {
  for (const scanner::MarkerRow& row : scanner::kMarkerTable) {
    // A docs marker does not finish a project: a folder with only such a marker may still hold
    // projects below it, so the walk goes on.
    if (row.type == scanner::kDocsType) continue;
    for (const fs::DirEntry& e : entries) {
      if (e.name == row.file) return true;
    }
  }
  return false;
}

}  // namespace

FolderRules RulesFromConfig(const config::Config& cfg) {
  FolderRules rules;
  for (const std::string& name : cfg.Scanner.IgnoreDirs) rules.left_out.insert(name);
  return rules;
}

std::string JoinRelative(const std::string& rel, const std::string& name) {
  if (rel.empty()) return name;
  if (name.empty()) return rel;
  return rel + "/" + name;
}

bool LeftOutFolder(std::string_view rel, const FolderRules& rules) {
  const std::vector<std::string_view> parts = elements(rel);
  return leftOutElements(parts, parts.size(), rules);
}

bool IgnoredChange(std::string_view rel, const FolderRules& rules) {
  const std::vector<std::string_view> parts = elements(rel);
  // An empty path means the project folder itself, which always counts. The return also keeps
  // size() - 1 below from wrapping around.
  if (parts.empty()) return false;
  // Inside a left-out folder; the folder itself appearing or going is a change.
  if (leftOutElements(parts, parts.size() - 1, rules)) return true;
  if (parts[0] == kGitDir) {
    if (parts.size() >= 2 && isGitLeftOut(parts[1]) && parts.size() > 2) return true;
    // Applies only inside ".git", so a project's own "notes.lock" counts. Git allows no ref name
    // ending in ".lock", so no branch is missed by this.
    if (parts.back().ends_with(".lock")) return true;
  }
  return false;
}

ProjectFolders ListProjectFolders(const std::string& path, const FolderRules& rules, size_t limit) {
  ProjectFolders out;
  out.core.push_back(path);
  out.core_rel.push_back("");
  auto listing = fs::ListDir(path);
  // A folder that cannot be listed still comes back as the single core entry.
  if (!listing) return out;

  std::deque<std::string> git_queue;
  std::deque<std::string> tree_queue;
  for (const fs::DirEntry& e : *listing) {
    if (e.name == kGitDir) {
      if (e.type == fs::EntryType::Directory) {
        git_queue.push_back(std::string(kGitDir));
      } else {
        // The type alone decides and the file is not read; a linked worktree has such a ".git"
        // file.
        out.git_elsewhere = true;
      }
    } else if (e.type == fs::EntryType::Directory && !leftOutName(e.name, rules)) {
      tree_queue.push_back(e.name);
    }
  }
  auto total = [&] { return out.core.size() + out.tree.size(); };
  // Takes no notice of limit, and runs before the tree so that the tree gets only what the core
  // leaves over.
  while (!git_queue.empty()) {
    std::string rel = std::move(git_queue.front());
    git_queue.pop_front();
    out.core.push_back(path::Join(path, rel));
    out.core_rel.push_back(rel);
    auto entries = fs::ListDir(out.core.back());
    if (!entries) continue;
    for (const fs::DirEntry& e : *entries) {
      if (e.type != fs::EntryType::Directory) continue;
      std::string child = JoinRelative(rel, e.name);
      if (!LeftOutFolder(child, rules)) git_queue.push_back(std::move(child));
    }
  }
  while (!tree_queue.empty()) {
    // Checked while a folder is still waiting, so a tree that fits exactly is not marked as cut.
    // With limit 5 and four core folders, one tree folder is taken and cut is set only if another
    // one waits.
    if (total() >= limit) {
      out.cut = true;
      break;
    }
    std::string rel = std::move(tree_queue.front());
    tree_queue.pop_front();
    out.tree.push_back(path::Join(path, rel));
    out.tree_rel.push_back(rel);
    auto entries = fs::ListDir(out.tree.back());
    if (!entries) continue;
    for (const fs::DirEntry& e : *entries) {
      // The new name is enough to check, since each parent passed the same test before it was
      // queued.
      if (e.type != fs::EntryType::Directory || leftOutName(e.name, rules)) continue;
      tree_queue.push_back(JoinRelative(rel, e.name));
    }
  }
  return out;
}

std::vector<std::string> StructureFolders(const config::Config& cfg) {
  std::vector<std::string> out;
  const int max_depth = cfg.Scanner.MaxDepth;
  struct Item {
    std::string path;
    int depth;
  };
  for (const config::RootConfig& root : cfg.Roots) {
    std::deque<Item> queue{{root.Path, 0}};
    while (!queue.empty()) {
      Item item = std::move(queue.front());
      queue.pop_front();
      auto entries = fs::ListDir(item.path);
      if (!entries) {
        // Only a root is kept when it cannot be listed; a deeper folder in that state is dropped.
        if (item.depth == 0) out.push_back(item.path);
        continue;
      }
      // The scanner stops at a folder with a project marker: nothing below it counts.
      if (item.depth > 0 && isFinishedProject(*entries)) continue;
      // A root gets here even with a project marker of its own, because the check above starts at
      // depth 1.
      out.push_back(item.path);
      // With a limit of 2, root/group/empty is returned but its subfolders are never queued.
      if (item.depth >= max_depth) continue;
      for (const fs::DirEntry& e : *entries) {
        // As the scanner's walk: listed folders only, no links, nothing hidden or ignored.
        if (e.type != fs::EntryType::Directory || e.name.starts_with('.')) continue;
        // Only configured names count here; "node_modules" is not left out by itself, as it is
        // inside a project.
        bool ignored = false;
        for (const std::string& name : cfg.Scanner.IgnoreDirs) ignored = ignored || name == e.name;
        if (ignored) continue;
        // A folder at the depth limit is inspected by the scanner, not walked; it is
        // watched only when it may still become a project.
        queue.push_back({path::Join(item.path, e.name), item.depth + 1});
      }
    }
  }
  return out;
}

}  // namespace orvane::watch
