// The TODO panel of the project page and its save.
#include "todo/todo.h"
#include "web/flash.h"
#include "web/line_ends.h"
#include "web/project.h"
#include "web/server.h"

namespace orvane::web::internal {

PageResult handleProjectTodo(const ServerContext& server, PageRequest&, const project::Project& p) {
  todo::Contents contents = TRY(todo::Read(p.Path));
  mustache::data view;
  view.set("address", projectAddress(p.ID));
  view.set("todo_path", contents.path);
  view.set("has_path", !contents.path.empty());
  // The text area drops the first line feed after its tag, and the template puts one
  // there, so a text that starts with an empty line keeps it.
  view.set("todo_body", contents.text);
  view.set("line_ends", lineEndPattern(contents.text));
  std::string html = TRY(server.templates.Render("todo-panel", std::move(view)));
  return HtmlPage(std::move(html));
}

PageResult handleSaveTodo(const ServerContext& server, PageRequest& request, const std::string& id,
                          const std::string& path) {
  const std::string target = projectAddress(id);
  if (auto written = todo::Write(path, request.FormValue("body")); !written) {
    return redirectWithFlash(target, "error", written.error().Message());
  }
  // The stored TODO path and the warnings derived from it change with the file.
  if (auto refreshed = server.projects.Refresh(request.Ctx()); !refreshed) {
    return redirectWithFlash(target, "error", refreshed.error().Message());
  }
  return redirectWithFlash(target, "success", "TODO gespeichert");
}

}  // namespace orvane::web::internal
