#include "web/file_tree.h"

#include <algorithm>

#include "base/path.h"
#include "platform/fs.h"

namespace orvane::web::internal {

ignoreSet makeIgnoreSet(const std::vector<std::string>& ignored_dirs) {
  return ignoreSet(ignored_dirs.begin(), ignored_dirs.end());
}

std::vector<fileTreeNode> loadFileTree(const std::string& project_dir, const std::vector<std::string>& ignored_dirs) {
  auto tree = buildFileTree(project_dir, makeIgnoreSet(ignored_dirs));
  if (!tree.has_value()) return {};
  return std::move(tree).value();
}

Result<std::vector<fileTreeNode>> buildFileTree(const std::string& root, const ignoreSet& ignored) {
  // Paths of the nodes are cut from the joined (cleaned) paths, so the root must be
  // clean too for its prefix to match.
  std::string clean_root = path::Clean(root);
  int budget = kMaxFileTreeEntries;
  return buildFileTreeDepth(clean_root, clean_root, ignored, 0, budget);
}

namespace {

// The path below root: the full path without the root prefix and one separator after it.
std::string relativeTo(const std::string& root, const std::string& full) {
  std::string rel = full.substr(std::min(root.size(), full.size()));
  if (!rel.empty() && rel.front() == path::kSeparator) rel.erase(0, 1);
  return rel;
}

}  // namespace

Result<std::vector<fileTreeNode>> buildFileTreeDepth(const std::string& root, const std::string& dir,
                                                     const ignoreSet& ignored, int depth, int& budget) {
  std::vector<fileTreeNode> nodes;
  if (depth > kMaxFileTreeDepth || budget <= 0) return nodes;
  auto entries = TRY(fs::ListDir(dir));
  for (const fs::DirEntry& entry : entries) {
    if (budget <= 0) break;
    bool is_dir = entry.type == fs::EntryType::Directory;
    if (is_dir && ignored.contains(entry.name)) continue;
    if (entry.type == fs::EntryType::Symlink) continue;
    --budget;
    fileTreeNode node;
    std::string full = path::Join(dir, entry.name);
    node.Name = entry.name;
    node.Path = relativeTo(root, full);
    node.IsDir = is_dir;
    if (is_dir) {
      node.Children = TRY(buildFileTreeDepth(root, full, ignored, depth + 1, budget));
      node.Name += '/';
    }
    nodes.push_back(std::move(node));
  }
  std::sort(nodes.begin(), nodes.end(), [](const fileTreeNode& a, const fileTreeNode& b) {
    if (a.IsDir != b.IsDir) return a.IsDir;
    return a.Name < b.Name;
  });
  return nodes;
}

}  // namespace orvane::web::internal
