// The file tree panel of the project page.
#include "web/file_tree.h"
#include "web/project.h"
#include "web/server_context.h"

namespace orvane::web::internal {

namespace {

mustache::data treeData(const std::vector<fileTreeNode>& nodes) {
  mustache::data list = mustache::data::type::list;
  for (const auto& node : nodes) {
    mustache::data item;
    item.set("name", node.Name);
    item.set("path", node.Path);
    item.set("is_dir", node.IsDir);
    item.set("has_children", !node.Children.empty());
    item.set("children", treeData(node.Children));
    list.push_back(item);
  }
  return list;
}

}  // namespace

PageResult handleProjectFiles(const ServerContext& server, PageRequest&, const project::Project& p) {
  const std::vector<fileTreeNode> files = loadFileTree(p.Path, server.cfg.Scanner.IgnoreDirs);
  mustache::data view;
  view.set("has_files", !files.empty());
  view.set("files", treeData(files));
  std::string html = TRY(server.templates.Render("files-panel", std::move(view)));
  return HtmlPage(std::move(html));
}

}  // namespace orvane::web::internal
