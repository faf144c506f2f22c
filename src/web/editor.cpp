// The web editor ("WebIDE") of a project: its page, the save and the create action.
// The file rules live in editor_files.cpp; this file turns them into pages and
// redirects.
#include "base/path.h"
#include "base/strings.h"
#include "web/assets.h"
#include "web/editor_files.h"
#include "web/file_tree.h"
#include "web/file_tree_pages.h"
#include "web/flash.h"
#include "web/layout.h"
#include "web/line_ends.h"
#include "web/project.h"
#include "web/server_context.h"

namespace orvane::web::internal {

namespace {

constexpr std::string_view kCodeMirrorModes[] = {"go", "javascript", "python", "yaml", "markdown"};

std::string editorAddress(std::string_view id) { return projectAddress(id) + "/editor"; }

}  // namespace

PageResult handleProjectEditor(const ServerContext& server, PageRequest& request, const project::Project& p) {
  std::string selected(TrimSpace(request.Query().Get("path")));
  flashMessage flash = readFlash(request);
  std::string content;
  if (!selected.empty()) {
    auto read = readEditorFile(p.Path, selected);
    if (read) {
      content = std::move(*read);
    } else {
      flash = {"error", read.error().Message()};
      selected.clear();
    }
  }
  const bool is_protected = !selected.empty() && isProtectedEditorFile(p.Path, selected);
  const editorMode mode = editorModeFor(selected);

  std::vector<std::string> scripts;
  const std::string cm(kCodeMirrorPath);
  if (!selected.empty()) {
    scripts.push_back(cm + "/lib/codemirror.js");
    scripts.push_back(cm + "/mode/meta.js");
    for (std::string_view m : kCodeMirrorModes)
      scripts.push_back(cm + "/mode/" + std::string(m) + "/" + std::string(m) + ".js");
  }
  scripts.push_back(std::string(kHtmxPath));
  scripts.push_back(std::string(kStaticPath) + "/line-ends.js");
  scripts.push_back(std::string(kStaticPath) + "/file-tree.js");
  scripts.push_back(std::string(kStaticPath) + "/editor.js");
  mustache::data page = pageFrame({
      .title = "WebIDE · " + p.Name,
      .scripts = scripts,
      .settings = {{"orvane-editor-mode", std::string(mode.Mime)}},
  });
  page.set("codemirror_css", cm + "/lib/codemirror.css");
  page.set("codemirror_theme", cm + "/theme/material-darker.css");
  page.set("name", p.Name);
  page.set("path", p.Path);
  page.set("project_address", projectAddress(p.ID));
  page.set("editor_address", editorAddress(p.ID));
  // The tree opens the folders on the way to the open file, which it marks.
  addFileTree(page, p.ID, loadFileTree(p.Path, server.cfg.Scanner.IgnoreDirs, selected),
              slashPath(path::Clean(selected)), "editor-filter");
  page.set("flash", !flash.Text.empty());
  page.set("flash_kind", flash.Kind);
  page.set("flash_text", flash.Text);
  page.set("has_file", !selected.empty());
  page.set("selected_path", selected);
  // The browser turns every line end of the text area into a line feed when it reads
  // the page, and drops the first line feed after the tag (the template puts one there);
  // the script gives the saved text the file's own line ends back.
  page.set("line_ends", lineEndPattern(content));
  page.set("content", content);
  page.set("protected", is_protected);
  std::string html = TRY(server.templates.Render("editor", std::move(page)));
  return HtmlPage(std::move(html));
}

PageResult handleProjectEditorSave(const ServerContext& server, PageRequest& request,
                                   const project::Project& p) {
  (void)server;
  const std::string path(TrimSpace(request.FormValue("path")));
  Status saved = writeEditorFile(p.Path, path, request.FormValue("content"));
  const std::string target = editorFileAddress(p.ID, path);
  return finishWithFlash(saved, target, "Datei gespeichert", target);
}

PageResult handleProjectEditorCreate(const ServerContext& server, PageRequest& request,
                                     const project::Project& p) {
  (void)server;
  auto created = createEditorEntry(p.Path, request.FormValue("path"), request.FormValue("kind"));
  if (!created) return redirectWithFlash(editorAddress(p.ID), "error", created.error().Message());
  const std::string target = created->IsFolder ? editorAddress(p.ID) : editorFileAddress(p.ID, created->Path);
  return redirectWithFlash(target, "success", "Eintrag angelegt");
}

}  // namespace orvane::web::internal
