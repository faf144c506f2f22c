/*
 * Turns folder listings and file search results into template data, and answers the two requests
 * that fetch them as HTML fragments. A page puts its initial tree into its own view through
 * addFileTree; the folder handler later lists a single folder and fills the same entry keys
 * through addFileTreeEntries. Paths arrive with platform separators and are converted to "/"
 * before they enter a link or a comparison. Listing and search errors become text inside the
 * fragment, while a template that fails to render is passed on to the caller as an error.
 */
#include "web/file_tree_pages.h"

#include <algorithm>

#include "base/path.h"
#include "base/strings.h"
#include "web/file_tree_search.h"
#include "web/flash.h"
#include "web/project.h"
#include "web/server_context.h"

namespace orvane::web::internal {

namespace {

std::string folderAddress(std::string_view project_id, std::string_view slash_path) {
  return projectAddress(project_id) + "/tree?dir=" + urlQueryEscape(slash_path);
}

std::string cutText(size_t shown, size_t total) {
  return "Nur die ersten " + std::to_string(shown) + " von " + std::to_string(total) +
         " Einträgen sind gelistet. Die übrigen findet die Dateisuche (Strg+P).";
}

// Builds one level of the tree and calls itself for the children. The recursion ends at files and
// closed folders, whose Children are empty. The caller passes current with "/" separators, because
// it is compared with the converted path.
mustache::data entriesView(std::string_view project_id, const std::vector<fileTreeNode>& nodes,
                           std::string_view current) {
  mustache::data list = mustache::data::type::list;
  for (const fileTreeNode& node : nodes) {
    const std::string path = slashPath(node.Path);
    // Every key the partial reads is set on every item: a key missing here would be
    // looked up in the enclosing item, the folder this one stands in.
    mustache::data item;
    item.set("name", node.Name);
    item.set("path", path);
    item.set("is_dir", node.IsDir);
    item.set("open", node.Open);
    item.set("folder_address", node.IsDir ? folderAddress(project_id, path) : std::string());
    item.set("link", node.IsDir ? std::string() : editorFileAddress(project_id, path));
    item.set("current", !node.IsDir && path == current);
    item.set("children", entriesView(project_id, node.Children, current));
    const bool cut = node.Open && node.Total > node.Children.size();
    item.set("cut", cut);
    item.set("cut_text", cut ? cutText(node.Children.size(), node.Total) : std::string());
    // A closed folder also has Total 0, since its entries were not read, so Open must be tested
    // too or it would be shown as empty.
    item.set("empty", node.Open && node.Total == 0);
    list.push_back(item);
  }
  return list;
}

// With 120 matches and 50 hits kept, this gives "Die besten 50 von 120 Treffern"; when all matches
// are kept, just the count.
std::string searchSummary(const fileSearchResult& found) {
  if (found.Matched == 0) return "Keine Datei gefunden.";
  if (found.Matched > found.Hits.size()) {
    return "Die besten " + std::to_string(found.Hits.size()) + " von " + std::to_string(found.Matched) +
           " Treffern. Weitere Wörter grenzen die Suche ein.";
  }
  return std::to_string(found.Matched) + " Treffer";
}

// Says what the search did not cover. Both sentences can apply at once and are then joined by a
// space; an empty result means there is nothing to report, which the search handler uses for
// has_limits.
std::string searchLimits(const fileSearchResult& found) {
  std::string text;
  if (found.Incomplete) {
    text =
        "Die Suche hat nach " + std::to_string(kMaxFileSearchVisits) +
        " Einträgen aufgehört; weiter hinten im Projekt wurde nicht gesucht. Große Ordner lassen sich in der "
        "Konfiguration unter scanner.ignore_dirs ausblenden.";
  }
  if (found.Unreadable > 0) {
    if (!text.empty()) text += ' ';
    text +=
        std::to_string(found.Unreadable) + (found.Unreadable == 1 ? " Ordner konnte nicht gelesen werden."
                                                                  : " Ordner konnten nicht gelesen werden.");
  }
  return text;
}

mustache::data hitsView(std::string_view project_id, const std::vector<fileSearchHit>& hits) {
  mustache::data list = mustache::data::type::list;
  for (const fileSearchHit& hit : hits) {
    const std::string path = slashPath(hit.Path);
    const std::string dir = slashPath(path::Dir(hit.Path));
    mustache::data item;
    item.set("name", hit.Name);
    item.set("path", path);
    // A file in the project folder has the directory ".", shown as no directory at all;
    // "src/web/a.cpp" gives "src/web/".
    item.set("dir", dir == "." ? std::string() : dir + "/");
    item.set("link", editorFileAddress(project_id, path));
    list.push_back(item);
  }
  return list;
}

}  // namespace

std::string editorFileAddress(std::string_view project_id, std::string_view path) {
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return projectAddress(project_id) + "/editor?path=" + urlQueryEscape(slashed);
}

// Fills the keys for one folder's own level, whether it is the project's top folder or one fetched
// later. Total counts entries before the cut, so "empty" means that nothing was left after the
// skip rules.
void addFileTreeEntries(mustache::data& view, std::string_view project_id, const fileTreeFolder& folder,
                        std::string_view current) {
  view.set("entries", entriesView(project_id, folder.Entries, current));
  view.set("cut", folder.Cut());
  view.set("cut_text", folder.Cut() ? cutText(folder.Entries.size(), folder.Total) : std::string());
  view.set("empty", folder.Total == 0);
}

void addFileTree(mustache::data& view, std::string_view project_id, const Result<fileTreeFolder>& tree,
                 std::string_view current, std::string_view finder_id) {
  // A tree that failed to load is treated like an empty one: the entry keys stay unset and the
  // error text is not shown here. The finder keys below are set in either case.
  const bool has_files = tree.has_value() && tree->Total > 0;
  view.set("has_files", has_files);
  if (has_files) addFileTreeEntries(view, project_id, *tree, current);
  view.set("finder_id", std::string(finder_id));
  view.set("find_address", projectAddress(project_id) + "/find");
}

PageResult handleProjectTreeFolder(const ServerContext& server, PageRequest& request,
                                   const project::Project& p) {
  auto folder =
      listFileTreeFolder(p.Path, request.Query().Get("dir"), makeIgnoreSet(server.cfg.Scanner.IgnoreDirs));
  mustache::data view;
  // No file is marked as current here, because the request names just the folder.
  if (folder.has_value()) addFileTreeEntries(view, p.ID, *folder, "");
  // A refused or unreadable folder still gets a rendered fragment holding the message, since htmx
  // does not place an error answer into the page.
  view.set("has_error", !folder.has_value());
  view.set("error_text", folder.has_value() ? std::string() : folder.error().Message());
  std::string html = TRY(server.templates.Render("tree-folder", std::move(view)));
  return HtmlPage(std::move(html));
}

PageResult handleProjectFileSearch(const ServerContext& server, PageRequest& request,
                                   const project::Project& p) {
  // Trimmed first, so a query of nothing but spaces counts as no search: the project is not walked
  // and "searched" is the sole key set.
  const std::string query(TrimSpace(request.Query().Get("q")));
  mustache::data view;
  view.set("searched", !query.empty());
  if (!query.empty()) {
    auto found = findProjectFiles(request.Ctx(), p.Path, server.cfg.Scanner.IgnoreDirs, query);
    if (found.has_value()) {
      view.set("summary", searchSummary(*found));
      view.set("has_hits", !found->Hits.empty());
      view.set("hits", hitsView(p.ID, found->Hits));
      const std::string limits = searchLimits(*found);
      view.set("has_limits", !limits.empty());
      view.set("limits", limits);
    } else {
      // The error's text takes the place of the summary, and both flags are cleared explicitly
      // because hits and limits are not set on this path.
      view.set("summary", found.error().Message());
      view.set("has_hits", false);
      view.set("has_limits", false);
    }
  }
  std::string html = TRY(server.templates.Render("file-search", std::move(view)));
  return HtmlPage(std::move(html));
}

}  // namespace orvane::web::internal
