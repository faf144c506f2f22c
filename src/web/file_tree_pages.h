// The file tree as the pages show it: the view model of a listing (shared by the files
// panel, the editor's sidebar and the folder fragment), and the two fragments the browser
// loads into a tree: one folder's entries when it is opened, and the matches of the file
// search. Files link to the editor with the file open, on both pages.
#pragma once

#include <string>
#include <string_view>

#include "project/model.h"
#include "web/file_tree.h"
#include "web/page.h"
#include "web/templates.h"

namespace orvane::web::internal {

// The editor's address with the file at path (platform or "/" separators) open.
std::string editorFileAddress(std::string_view project_id, std::string_view path);

// Adds a listing to a view for the partial "tree": a list under "entries", with "cut"
// and "cut_text" for a listing that holds fewer entries than the folder, and "empty".
// The file at current ("/" separators) is marked as the open one.
void addFileTreeEntries(mustache::data& view, std::string_view project_id, const fileTreeFolder& folder,
                        std::string_view current);

// Adds the project's tree (or "has_files" false when the top folder cannot be listed
// or is empty) and the search field's values (partial "file-finder", its input's id
// finder_id) to a page's view.
void addFileTree(mustache::data& view, std::string_view project_id, const Result<fileTreeFolder>& tree,
                 std::string_view current, std::string_view finder_id);

// GET "tree": the entries of the folder named by the query value "dir" (the project
// folder when empty), as list items; a folder that cannot be listed gives one item with
// the reason (status 200, so that the page shows it in place).
PageResult handleProjectTreeFolder(const ServerContext& server, PageRequest& request,
                                   const project::Project& project);

// GET "find": the files whose paths hold the words of the query value "q" (see
// findProjectFiles), as links to the editor, with a line on how many were found and
// whether the search was cut.
PageResult handleProjectFileSearch(const ServerContext& server, PageRequest& request,
                                   const project::Project& project);

}  // namespace orvane::web::internal
