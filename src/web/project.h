// The project page under "/projects/<ID>" and everything below it: the page itself, its
// three panels (git, TODO, files), the editor, the download and the actions its forms
// send. Each is a row "/projects/{id}/..." of the route table (web/routes.cpp).
//
// The router fetches the stored project first; handlers get that record, never the
// raw path segment, so a path can only reach a project the catalogue knows.
#pragma once

#include <string>
#include <string_view>

#include "project/model.h"
#include "web/page.h"

namespace orvane::web::internal {

// The project page: README, information, actions, services and the containers its
// panels load into.
PageResult handleProjectPage(const ServerContext& server, PageRequest& request,
                             const project::Project& project);

// The README as the page shows it: "README.md" directly in dir when it is a regular
// file inside the project folder (links followed only within it), its first MiB at most,
// cut after a whole line; "" on any read error.
struct readmeText {
  std::string Text;
  bool Cut = false;  // the file is longer than Text
};
readmeText loadReadme(const std::string& dir);

// GET "git": the git panel, or the "git-unavailable" fragment with the first failing
// check's message (status 200 either way).
PageResult handleProjectGit(const ServerContext& server, PageRequest& request,
                            const project::Project& project);
PageResult renderGitUnavailable(const ServerContext& server, std::string_view message,
                                const project::Project& project);
// POST "git-branch" (and "git"): checkout or create a branch, then back to the page.
PageResult handleBranchAction(const ServerContext& server, PageRequest& request,
                              const project::Project& project);
// POST "open": opens the project with a launcher action.
PageResult handleOpenProject(const ServerContext& server, PageRequest& request,
                             const project::Project& project);

// GET "todo": the TODO panel; a read error answers 500.
PageResult handleProjectTodo(const ServerContext& server, PageRequest& request,
                             const project::Project& project);
// POST "todo": writes the form field "body" to the TODO file, creating ".orvane/todo.md"
// when there is none, and refreshes the catalogue.
PageResult handleSaveTodo(const ServerContext& server, PageRequest& request, const project::Project& project);

// GET "files": the file tree panel.
PageResult handleProjectFiles(const ServerContext& server, PageRequest& request,
                              const project::Project& project);

// GET "editor": the WebIDE page, with the file of the query value "path" open when it
// can be read (else the page without a file and the reason as an error flash).
PageResult handleProjectEditor(const ServerContext& server, PageRequest& request,
                               const project::Project& project);
// POST "editor": saves the form field "content" to the existing file "path", then back
// to the editor with that file open and a flash.
PageResult handleProjectEditorSave(const ServerContext& server, PageRequest& request,
                                   const project::Project& project);
// POST "editor" with "mode" "create": makes the file or folder "path" ("kind" "folder").
PageResult handleProjectEditorCreate(const ServerContext& server, PageRequest& request,
                                     const project::Project& project);
// POST "editor": the create form ("mode" exactly "create") or else the save form; both
// post to the editor's one address.
PageResult handleProjectEditorPost(const ServerContext& server, PageRequest& request,
                                   const project::Project& project);

// GET "download": the project as an archive, "format" "zip" or "tar.gz" (else 400
// "unsupported archive format"). The archive is streamed while the directory is
// walked; a failure after the first bytes ends the connection without the final chunk
// and is logged as "orvane: archive <dir>: <error>".
PageResult handleProjectDownload(const ServerContext& server, PageRequest& request,
                                 const project::Project& project);

// The project page's own address, the target of every redirect of its actions.
std::string projectAddress(std::string_view id);

}  // namespace orvane::web::internal
