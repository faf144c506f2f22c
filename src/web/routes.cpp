#include "web/routes.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/path.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "web/actions.h"
#include "web/assets.h"
#include "web/backup.h"
#include "web/dashboard.h"
#include "web/dashboard_actions.h"
#include "web/error_page.h"
#include "web/file_tree_pages.h"
#include "web/live.h"
#include "web/operations.h"
#include "web/operations_actions.h"
#include "web/project.h"
#include "web/scan_progress.h"
#include "web/server_context.h"

namespace orvane::web::internal {

namespace {

// A part of a project's page that does not exist, answered once the project is known.
PageResult handleUnknownProjectPart(const ServerContext& /*server*/, PageRequest& /*request*/,
                                    const project::Project& /*project*/) {
  return NotFound();
}

constexpr std::string_view kMetadataLines[] = {"description", "notes"};
constexpr std::string_view kTodoLines[] = {"body"};
constexpr std::string_view kEditorFileText[] = {"content"};

// Fixed paths, patterns and prefixes may stand in any order: fixed paths win, then the
// first pattern that matches, then the longest prefix; anything else is the dashboard's
// ("/"), which answers 404 for any path but its own.
constexpr Route kRoutes[] = {
    {.path = "/", .handler = handleDashboard},
    {.path = "/projects", .handler = handleProjects},
    {.path = "/projects/rescan",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleRescan},
    // The progress box answers from memory while the rescan runs on another thread.
    {.path = kScanProgressPath,
     .methods = MethodRule::kGetOr405,
     .handler = handleScanProgress,
     .never_blocks = true},
    // Asked every second by every open page: a few bytes.
    {.path = kLiveVersionPath, .methods = MethodRule::kGetOr405, .handler = handleLiveVersion},
    {.path = "/projects/favorite",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleFavorite},
    {.path = "/projects/state",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleState},
    {.path = "/projects/metadata",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleProjectMetadata,
     .multi_line = kMetadataLines},
    {.path = "/collections/create",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleCreateCollection},
    {.path = "/collections/delete",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleDeleteCollection},
    {.path = "/collections/assign",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleAssignCollection},
    {.path = "/collections/update",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleUpdateCollection},
    {.path = "/collections/move",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleMoveCollection},

    // A project's page and everything on it. Only exactly one segment after the ID names
    // a part of the page: a deeper path is the page itself, and an unknown part answers
    // 404, both once the project is known.
    {.path = "/projects/{id}", .handler = handleProjectPage},
    {.path = "/projects/{id}/git", .methods = MethodRule::kGet, .handler = handleProjectGit},
    {.path = "/projects/{id}/git",
     .methods = MethodRule::kPostOr404,
     .form = FormRule::kUrlEncoded,
     .handler = handleBranchAction},
    {.path = "/projects/{id}/git-branch",
     .methods = MethodRule::kPostOr404,
     .form = FormRule::kUrlEncoded,
     .handler = handleBranchAction},
    {.path = "/projects/{id}/open",
     .methods = MethodRule::kPostOr404,
     .form = FormRule::kUrlEncoded,
     .handler = handleOpenProject},
    {.path = "/projects/{id}/todo", .methods = MethodRule::kGet, .handler = handleProjectTodo},
    // A TODO file may be as large as the TODO module reads (4 MiB), escaped in the form.
    {.path = "/projects/{id}/todo",
     .methods = MethodRule::kPostOr404,
     .form = FormRule::kUrlEncoded,
     .body_limit = kFileFormBytes,
     .handler = handleSaveTodo,
     .multi_line = kTodoLines},
    {.path = "/projects/{id}/files", .methods = MethodRule::kGet, .handler = handleProjectFiles},
    {.path = "/projects/{id}/editor", .methods = MethodRule::kGet, .handler = handleProjectEditor},
    // The editor's save carries a whole file (up to 2 MiB, escaped in the form).
    {.path = "/projects/{id}/editor",
     .methods = MethodRule::kPostOr404,
     .form = FormRule::kUrlEncoded,
     .body_limit = kFileFormBytes,
     .handler = handleProjectEditorPost,
     .file_text = kEditorFileText},
    {.path = "/projects/{id}/download", .methods = MethodRule::kGet, .handler = handleProjectDownload},
    // The file tree's fragments: one folder's entries when it is opened, and the search
    // by file name over the whole project.
    {.path = "/projects/{id}/tree", .methods = MethodRule::kGet, .handler = handleProjectTreeFolder},
    {.path = "/projects/{id}/find", .methods = MethodRule::kGet, .handler = handleProjectFileSearch},
    {.path = "/projects/{id}/*", .handler = handleUnknownProjectPart},
    {.path = "/projects/{id}/*", .match = RouteMatch::kPrefix, .handler = handleProjectPage},

    {.path = "/operations", .methods = MethodRule::kGet, .handler = handleOperations},
    {.path = "/operations/health", .methods = MethodRule::kGetOr405, .handler = handleOperationsHealth},
    {.path = "/operations/snapshots/create",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleCreateSnapshot},
    {.path = "/operations/snapshots/delete",
     .methods = MethodRule::kPostOr400,
     .form = FormRule::kUrlEncoded,
     .handler = handleDeleteSnapshot},
    {.path = "/operations/scanner/set",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleSetScannerRule},
    {.path = "/operations/scanner/delete",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleDeleteScannerRule},
    {.path = "/operations/scanner/preview",
     .methods = MethodRule::kGetOr405,
     .handler = handleScannerPreview},
    {.path = "/operations/dependencies/form",
     .methods = MethodRule::kGetOr405,
     .handler = handleDependencyForm},
    {.path = "/operations/dependencies/set",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleSetDependency},
    {.path = "/operations/dependencies/delete",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleDeleteDependency},
    {.path = "/operations/actions/run",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleRunAction},
    {.path = "/operations/actions/start",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleStartAction},
    {.path = "/operations/actions/stop",
     .methods = MethodRule::kPost,
     .form = FormRule::kUrlEncoded,
     .handler = handleStopAction},
    {.path = "/operations/actions/status", .methods = MethodRule::kGetOr405, .handler = handleActionStatus},
    {.path = "/operations/actions/table", .methods = MethodRule::kGetOr405, .handler = handleActionTable},
    {.path = "/operations/backup", .methods = MethodRule::kGetOr405, .handler = handleBackup},
    // The upload (multipart, the file cut at 5 MiB) or the confirming form with the
    // document as base64 "payload" (URL-encoded, up to 10 MiB). Its answers for a body
    // that is no such form are its own ("invalid upload"), so the handler reads it.
    {.path = "/operations/backup/import",
     .methods = MethodRule::kPost,
     .body_limit = kFileFormBytes,
     .handler = handleBackupImport,
     .multipart = &kBackupUploadLimits},

    {.path = "/assets/",
     .match = RouteMatch::kPrefix,
     .methods = MethodRule::kGetOr405,
     .body_limit = 0,
     .handler = handleAsset,
     .never_blocks = true},
};

constexpr bool isPattern(std::string_view path) { return path.find_first_of("{*") != std::string_view::npos; }

constexpr bool hasProject(std::string_view path) { return path.find("{id}") != std::string_view::npos; }

// A pattern's handler is given the project its "{id}" names; a fixed path's is not.
static_assert(std::ranges::all_of(kRoutes, [](const Route& route) {
  return hasProject(route.path) == std::holds_alternative<ProjectHandler>(route.handler);
}));

const Route& fallbackRoute() { return kRoutes[0]; }

bool isGet(std::string_view method) { return method == "GET" || method == "HEAD"; }

bool accepts(MethodRule rule, std::string_view method) {
  switch (rule) {
    case MethodRule::kAny:
      return true;
    case MethodRule::kPost:
    case MethodRule::kPostOr400:
    case MethodRule::kPostOr404:
      return method == "POST";
    case MethodRule::kGet:
    case MethodRule::kGetOr405:
      return isGet(method);
  }
  return false;
}

// The answer for a method the rule does not accept.
http::Response refusal(MethodRule rule) {
  switch (rule) {
    case MethodRule::kPost:
    case MethodRule::kGetOr405:
      return MethodNotAllowed();
    case MethodRule::kPostOr400:
      return http::TextResponse(400, "invalid request");
    case MethodRule::kAny:
    case MethodRule::kGet:
    case MethodRule::kPostOr404:
      break;
  }
  return NotFound();
}

// Reads a path segment by segment, without its leading slash and one trailing slash:
// "/a/b/" is "a", "b". A cleaned path has no empty segment.
class Segments {
 public:
  explicit Segments(std::string_view path) : rest_(path) {
    if (rest_.starts_with('/')) rest_.remove_prefix(1);
    if (rest_.ends_with('/')) rest_.remove_suffix(1);
  }
  // The next segment, or false at the end.
  bool Next(std::string_view& segment) {
    if (rest_.empty()) return false;
    size_t slash = rest_.find('/');
    segment = rest_.substr(0, slash);
    rest_ = slash == std::string_view::npos ? std::string_view() : rest_.substr(slash + 1);
    return true;
  }

 private:
  std::string_view rest_;
};

// Matches a pattern segment by segment; id receives the segment its "{id}" stands for.
bool patternMatches(const Route& route, std::string_view route_path, std::string_view* id = nullptr) {
  Segments want(route.path), got(route_path);
  std::string_view w, g;
  while (want.Next(w)) {
    if (!got.Next(g)) return false;
    if (w == "{id}") {
      if (id != nullptr) *id = g;
    } else if (w != "*" && w != g) {
      return false;
    }
  }
  const bool longer = got.Next(g);
  return route.match == RouteMatch::kExact ? !longer : longer;
}

bool pathMatches(const Route& route, std::string_view route_path) {
  if (isPattern(route.path)) return patternMatches(route, route_path);
  if (route.match == RouteMatch::kExact) return route.path == route_path;
  return route_path.starts_with(route.path);
}

// Among the rows of one path, the first that accepts the method, else the first.
const Route& pickByMethod(const Route& first, std::string_view method) {
  for (const Route& route : kRoutes) {
    if (route.path == first.path && route.match == first.match && accepts(route.methods, method))
      return route;
  }
  return first;
}

// Checks the form of a form route: the parser's verdict, then every field's text.
std::optional<http::Response> checkForm(const Route& route, PageRequest& request) {
  if (Status parsed = request.ParseForm(); !parsed) return http::TextResponse(400, parsed.error().Message());
  std::vector<std::pair<std::string, std::string>> pairs;
  for (auto& pair : request.FormPairs()) {
    if (std::ranges::find(route.file_text, pair.first) == route.file_text.end()) {
      pairs.push_back(std::move(pair));
    } else if (!utf8::Valid(pair.second) || pair.second.find('\0') != std::string::npos) {
      return http::TextResponse(400, "invalid form value for " + Quote(pair.first) + ": not valid UTF-8");
    }
  }
  std::vector<std::string_view> multi_line(route.multi_line.begin(), route.multi_line.end());
  if (Status text = CheckFormText(pairs, multi_line); !text)
    return http::TextResponse(400, text.error().Message());
  return std::nullopt;
}

}  // namespace

std::string routePath(std::string_view raw) {
  if (raw.empty() || raw[0] != '/') return "/" + std::string(raw);
  std::string clean = path::posix::Clean(raw);
  if (raw.size() > 1 && raw.back() == '/' && clean != "/") clean.push_back('/');
  return clean;
}

http::MultipartLimits multipartLimits(const Route& route) {
  if (route.multipart != nullptr) return *route.multipart;
  return {.max_body_bytes = route.body_limit,
          .max_field_bytes = route.body_limit,
          .max_file_bytes = route.body_limit};
}

const Route& findRoute(std::string_view method, std::string_view route_path) {
  for (const Route& route : kRoutes) {
    if (!isPattern(route.path) && route.match == RouteMatch::kExact && route.path == route_path) {
      return pickByMethod(route, method);
    }
  }
  for (const Route& route : kRoutes) {
    if (isPattern(route.path) && pathMatches(route, route_path)) return pickByMethod(route, method);
  }
  const Route* best = nullptr;
  for (const Route& route : kRoutes) {
    if (!isPattern(route.path) && route.match == RouteMatch::kPrefix && pathMatches(route, route_path) &&
        (best == nullptr || route.path.size() > best->path.size())) {
      best = &route;
    }
  }
  return best != nullptr ? pickByMethod(*best, method) : fallbackRoute();
}

http::Response dispatch(const ServerContext& server, PageRequest& request) {
  const Route& route = findRoute(request.Method(), request.RoutePath());
  // The project comes first: an unknown one is 404 whatever the method or form.
  std::optional<project::Project> project;
  if (std::holds_alternative<ProjectHandler>(route.handler)) {
    std::string_view id;
    patternMatches(route, request.RoutePath(), &id);
    auto found = server.projects.Get(request.Ctx(), std::string(id));
    if (!found) return serverErrorPage(server, request, found.error().Message());
    std::optional<project::Project>& stored = *found;
    if (!stored) return NotFound();
    project = std::move(*stored);
  }
  if (!accepts(route.methods, request.Method())) return refusal(route.methods);
  request.SetMultipartLimits(multipartLimits(route));
  if (route.form == FormRule::kUrlEncoded) {
    if (auto refused = checkForm(route, request)) return std::move(*refused);
  }
  PageResult result = project ? std::get<ProjectHandler>(route.handler)(server, request, *project)
                              : std::get<PageHandler>(route.handler)(server, request);
  if (!result) return serverErrorPage(server, request, result.error().Message());
  return std::move(*result);
}

}  // namespace orvane::web::internal
