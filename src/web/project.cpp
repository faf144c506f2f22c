// The project page, and the choice between the two forms that post to the editor.
#include "web/project.h"

#include <algorithm>
#include <vector>

#include "http/url.h"
#include "operations/manifest.h"
#include "operations/ports.h"
#include "web/assets.h"
#include "web/dashboard_address.h"
#include "web/editor_files.h"
#include "web/flash.h"
#include "web/layout.h"
#include "web/live.h"
#include "web/markdown.h"
#include "web/operations.h"
#include "web/server_context.h"

namespace orvane::web::internal {

namespace {

// How much of a README the page shows: more would only make a page nobody scrolls
// through, at a cost in memory and time that grows with the file.
constexpr size_t kMaxReadmeBytes = 1 << 20;

// A README longer than about a screen is folded below its beginning, so that it does
// not push the project's state, TODO list and git panel out of sight.
constexpr size_t kFoldedReadmeLines = 30;
// The byte limit catches a README with few line breaks, whose long paragraphs wrap over many
// screen lines.
constexpr size_t kFoldedReadmeBytes = 3000;

// Both limits are exclusive: 30 line breaks and 3000 bytes still count as short, the 31st break or
// byte 3001 makes it long.
bool readmeIsLong(std::string_view text) {
  return text.size() > kFoldedReadmeBytes ||
         static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) > kFoldedReadmeLines;
}

struct Option {
  std::string_view value;
  std::string_view label;
};

// The values are compared with the stored state as they stand; a state that is not listed here
// leaves no option selected.
constexpr Option kStateOptions[] = {
    {"active", "Active"}, {"paused", "Paused"}, {"archived", "Archived"}, {"experimental", "Experimental"}};

std::string joinLabels(const std::vector<std::string>& labels) {
  std::string out;
  for (const auto& label : labels) {
    if (!out.empty()) out += ", ";
    out += label;
  }
  return out;
}

// Counts of zero are left out: branch "main", dirty, 2 ahead and 0 behind gives "Git · main ·
// dirty · ↑2".
std::string branchBadge(const project::GitInfo& git) {
  std::string text = "Git · " + git.Branch;
  if (git.Dirty) text += " · dirty";
  if (git.Ahead > 0) text += " · ↑" + std::to_string(git.Ahead);
  if (git.Behind > 0) text += " · ↓" + std::to_string(git.Behind);
  return text;
}

mustache::data stringList(const std::vector<std::string>& items) {
  mustache::data list = mustache::data::type::list;
  for (const auto& item : items) list.push_back(mustache::data(item));
  return list;
}

mustache::data actionList(const std::string& id, const operations::Manifest& manifest) {
  mustache::data list = mustache::data::type::list;
  for (const auto& action : manifest.Actions) {
    mustache::data item;
    item.set("name", action.Name);
    item.set("kind", action.Kind);
    // Mustache templates cannot compare strings, so the comparison is made here and handed over as
    // a flag.
    item.set("go_run", action.Kind == "go-run");
    // Both values are escaped, so an "&" or "=" inside one of them cannot start another parameter.
    item.set("status_query", "project_id=" + http::QueryComponentEscape(id) +
                                 "&kind=" + http::QueryComponentEscape(action.Kind));
    list.push_back(item);
  }
  return list;
}

mustache::data portList(const std::vector<operations::PortStatus>& ports) {
  mustache::data list = mustache::data::type::list;
  for (const auto& port : ports) {
    mustache::data item;
    item.set("name", port.Name);
    item.set("port", std::to_string(port.Port));
    item.set("reachable", port.Reachable);
    // The probe's detail text is shown only for a port that is not healthy.
    item.set("health_text", port.Healthy ? std::string("Healthy") : port.Detail);
    list.push_back(item);
  }
  return list;
}

}  // namespace

PageResult handleProjectPage(const ServerContext& server, PageRequest& request, const project::Project& p) {
  // Taken before the README, the manifest and the ports are read, so the version given to
  // followCatalogue is never newer than those parts of the page.
  const std::string live_version = liveVersion(server);
  const readmeText readme = loadReadme(p.Path);
  const operations::Manifest manifest = operations::LoadManifest(p.Path);
  const flashMessage flash = readFlash(request);
  const std::vector<operations::PortStatus> ports = probePorts(server, request, {p});
  const std::string address = projectAddress(p.ID);

  mustache::data page = pageFrame({
      .title = p.Name + " · Orvane",
      .scripts = {std::string(kHtmxPath), std::string(kStaticPath) + "/line-ends.js",
                  std::string(kStaticPath) + "/project.js", std::string(kStaticPath) + "/action-status.js",
                  std::string(kStaticPath) + "/file-tree.js"},
  });
  page.set("flash", !flash.Text.empty());
  page.set("flash_kind", flash.Kind);
  page.set("flash_text", flash.Text);
  page.set("id", p.ID);
  page.set("address", address);
  page.set("dashboard_address", rememberedDashboard(request));
  page.set("name", p.Name);
  page.set("root_name", p.RootName);
  page.set("primary_type", p.PrimaryType);
  page.set("path", p.Path);
  page.set("health", p.Health());
  page.set("health_label", p.HealthLabel());
  page.set("state", p.State);
  page.set("is_repo", p.Git.IsRepo);
  page.set("git_badge", branchBadge(p.Git));
  const std::vector<std::string> warnings = p.Warnings();
  page.set("warnings", stringList(warnings));
  page.set("has_warnings", !warnings.empty());
  page.set("favorite", p.Favorite);
  // The value to send next, the opposite of the current flag: a favourite offers "0", any other
  // project "1".
  page.set("favorite_value", p.Favorite ? "0" : "1");
  mustache::data states = mustache::data::type::list;
  for (const auto& option : kStateOptions) {
    mustache::data item;
    item.set("value", std::string(option.value));
    item.set("label", std::string(option.label));
    item.set("selected", option.value == p.State);
    states.push_back(item);
  }
  page.set("state_options", states);
  // The note follows the stored record while the text below is read from disk now, so the two can
  // disagree until the record is updated.
  page.set("readme_note", p.ReadmePath.empty() ? "Nicht vorhanden" : "README.md");
  // An empty README counts as none, just like one that could not be read.
  page.set("has_readme", !readme.Text.empty());
  page.set("readme_html", renderMarkdown(readme.Text));
  // Measured on the Markdown source after the cut, not on the rendered HTML.
  page.set("readme_long", readmeIsLong(readme.Text));
  page.set("readme_cut", readme.Cut);
  page.set("description", p.Description);
  page.set("labels_text", joinLabels(p.Labels));
  page.set("notes", p.Notes);
  page.set("has_actions", !manifest.Actions.empty());
  page.set("actions", actionList(p.ID, manifest));
  page.set("has_ports", !ports.empty());
  page.set("ports", portList(ports));
  followCatalogue(page, live_version);
  // The page is moved into the renderer, so every value must be set before this line. A render
  // error leaves the handler here through TRY.
  std::string html = TRY(server.templates.Render("project", std::move(page)));
  return HtmlPage(std::move(html));
}

std::string projectAddress(std::string_view id) { return "/projects/" + http::QueryComponentEscape(id); }

readmeText loadReadme(const std::string& dir) {
  auto head = readProjectFileHead(dir, "README.md", kMaxReadmeBytes);
  // A failed read gives empty text with Cut false, so the page still answers, only without a
  // README.
  if (!head) return {};
  return {std::move(head->Text), head->Cut};
}

PageResult handleProjectEditorPost(const ServerContext& server, PageRequest& request,
                                   const project::Project& p) {
  // The comparison is exact: a missing mode or "Create" goes to the save form. FormValue also
  // looks in the query when the body has no such field.
  if (request.FormValue("mode") == "create") return handleProjectEditorCreate(server, request, p);
  return handleProjectEditorSave(server, request, p);
}

}  // namespace orvane::web::internal
