// The dispatcher below "/projects/" and the project page.
#include "web/project.h"

#include <vector>

#include "base/strings.h"
#include "base/utf8.h"
#include "http/url.h"
#include "operations/manifest.h"
#include "operations/ports.h"
#include "web/assets.h"
#include "web/editor_files.h"
#include "web/flash.h"
#include "web/layout.h"
#include "web/markdown.h"
#include "web/routes.h"
#include "web/server.h"

namespace orvane::web::internal {

namespace {

// How much of a README the page shows: more would only make a page nobody scrolls
// through, at a cost in memory and time that grows with the file.
constexpr size_t kMaxReadmeBytes = 1 << 20;

// The form fields below "/projects/<ID>/" whose text may span lines.
constexpr std::string_view kProjectMultiLine[] = {"body"};
// The editor's file content: any text the editor can open (valid UTF-8 without NUL),
// control characters such as form feeds or escapes included, so that every file that
// opens can also be saved.
constexpr std::string_view kFileContentField = "content";

struct Option {
  std::string_view value;
  std::string_view label;
};

constexpr Option kStateOptions[] = {
    {"active", "Active"}, {"paused", "Paused"}, {"archived", "Archived"}, {"experimental", "Experimental"}};

// The ID and, with exactly two segments, the sub-path of a path below "/projects/".
struct projectTarget {
  std::string id;
  std::string sub;
};

std::optional<projectTarget> splitTarget(std::string_view path) {
  constexpr std::string_view kPrefix = "/projects/";
  if (path.starts_with(kPrefix)) path.remove_prefix(kPrefix.size());
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  projectTarget target{std::string(segments[0]), ""};
  if (segments.size() == 2) target.sub = std::string(segments[1]);
  return target;
}

std::string joinLabels(const std::vector<std::string>& labels) {
  std::string out;
  for (const auto& label : labels) {
    if (!out.empty()) out += ", ";
    out += label;
  }
  return out;
}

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
    item.set("go_run", action.Kind == "go-run");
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
    item.set("health_text", port.Healthy ? std::string("Healthy") : port.Detail);
    list.push_back(item);
  }
  return list;
}

PageResult renderProjectPage(const ServerContext& server, PageRequest& request, const project::Project& p) {
  const readmeText readme = loadReadme(p.Path);
  const operations::Manifest manifest = operations::LoadManifest(p.Path);
  const flashMessage flash = readFlash(request);
  const std::vector<operations::PortStatus> ports = operations::CollectPorts(request.Ctx(), {p});
  const std::string address = projectAddress(p.ID);

  mustache::data page = pageFrame({
      .title = p.Name + " · Orvane",
      .scripts = {std::string(kHtmxPath), std::string(kStaticPath) + "/line-ends.js",
                  std::string(kStaticPath) + "/project.js"},
  });
  page.set("flash", !flash.Text.empty());
  page.set("flash_kind", flash.Kind);
  page.set("flash_text", flash.Text);
  page.set("id", p.ID);
  page.set("address", address);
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
  page.set("readme_note", p.ReadmePath.empty() ? "Nicht vorhanden" : "README.md");
  page.set("has_readme", !readme.Text.empty());
  page.set("readme_html", renderMarkdown(readme.Text));
  page.set("readme_cut", readme.Cut);
  page.set("description", p.Description);
  page.set("labels_text", joinLabels(p.Labels));
  page.set("notes", p.Notes);
  page.set("has_actions", !manifest.Actions.empty());
  page.set("actions", actionList(p.ID, manifest));
  page.set("has_ports", !ports.empty());
  page.set("ports", portList(ports));
  std::string html = TRY(server.templates.Render("project", std::move(page)));
  return HtmlPage(std::move(html));
}

// Parses and checks the form of a POST below the project, as the route table does for
// the exact form routes.
std::optional<http::Response> checkForm(PageRequest& request) {
  if (Status parsed = request.ParseForm(); !parsed) return http::TextResponse(400, parsed.error().Message());
  std::vector<std::string_view> multi_line(std::begin(kProjectMultiLine), std::end(kProjectMultiLine));
  std::vector<std::pair<std::string, std::string>> pairs;
  for (auto& pair : request.FormPairs()) {
    if (pair.first != kFileContentField) {
      pairs.push_back(std::move(pair));
    } else if (!utf8::Valid(pair.second) || pair.second.find('\0') != std::string::npos) {
      return http::TextResponse(400, "invalid form value for \"content\": not valid UTF-8");
    }
  }
  if (Status text = CheckFormText(pairs, multi_line); !text) {
    return http::TextResponse(400, text.error().Message());
  }
  return std::nullopt;
}

}  // namespace

std::string projectAddress(std::string_view id) { return "/projects/" + http::QueryComponentEscape(id); }

readmeText loadReadme(const std::string& dir) {
  auto head = readProjectFileHead(dir, "README.md", kMaxReadmeBytes);
  if (!head) return {};
  return {std::move(head->Text), head->Cut};
}

PageResult handleProject(const ServerContext& server, PageRequest& request) {
  auto target = splitTarget(request.RoutePath());
  if (!target) return NotFound();
  auto found = TRY(server.projects.Get(request.Ctx(), target->id));
  if (!found) return NotFound();
  const project::Project& p = *found;
  const std::string& sub = target->sub;
  if (sub.empty()) return renderProjectPage(server, request, p);

  if (request.Method() == "POST") {
    if (sub != "git" && sub != "git-branch" && sub != "open" && sub != "todo" && sub != "editor") return NotFound();
    if (auto refused = checkForm(request)) return std::move(*refused);
    if (sub == "editor") {
      if (request.FormValue("mode") == "create") return handleProjectEditorCreate(server, request, p);
      return handleProjectEditorSave(server, request, p);
    }
    if (sub == "open") return handleOpenProject(server, request, p.ID);
    if (sub == "todo") return handleSaveTodo(server, request, p.ID, p.Path);
    return handleBranchAction(server, request, p.ID);
  }
  if (request.Method() == "GET" || request.Method() == "HEAD") {
    if (sub == "git") return handleProjectGit(server, request, p);
    if (sub == "todo") return handleProjectTodo(server, request, p);
    if (sub == "files") return handleProjectFiles(server, request, p);
    if (sub == "editor") return handleProjectEditor(server, request, p);
    if (sub == "download") return handleProjectDownload(server, request, p);
  }
  return NotFound();
}

}  // namespace orvane::web::internal
