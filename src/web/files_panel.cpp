// The files panel of the project page: the project's top folder, its folders closed
// until opened, and the file search.
#include "web/file_tree.h"
#include "web/file_tree_pages.h"
#include "web/project.h"
#include "web/server_context.h"

namespace orvane::web::internal {

PageResult handleProjectFiles(const ServerContext& server, PageRequest&, const project::Project& p) {
  mustache::data view;
  addFileTree(view, p.ID, loadFileTree(p.Path, server.cfg.Scanner.IgnoreDirs), "", "files-find");
  std::string html = TRY(server.templates.Render("files-panel", std::move(view)));
  return HtmlPage(std::move(html));
}

}  // namespace orvane::web::internal
