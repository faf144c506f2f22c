#include "web/routes.h"

#include <string>

#include "base/path.h"
#include "web/actions.h"
#include "web/assets.h"
#include "web/backup.h"
#include "web/dashboard.h"
#include "web/dashboard_actions.h"
#include "web/operations.h"
#include "web/operations_actions.h"
#include "web/project.h"
#include "web/scan_progress.h"
#include "web/server.h"

namespace orvane::web::internal {

namespace {

constexpr std::string_view kMetadataLines[] = {"description", "notes"};

// Exact paths first, then prefixes; anything else is the dashboard's ("/").
constexpr Route kRoutes[] = {
    {"/", RouteMatch::kExact, MethodRule::kAny, FormRule::kNone, kSmallFormBytes, handleDashboard},
    {"/projects", RouteMatch::kExact, MethodRule::kAny, FormRule::kNone, kSmallFormBytes, handleProjects},
    {"/projects/rescan", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded, kSmallFormBytes,
     handleRescan},
    // The progress box answers from memory while the rescan runs on another thread.
    {kScanProgressPath, RouteMatch::kExact, MethodRule::kGetOr405, FormRule::kNone, kSmallFormBytes,
     handleScanProgress, {}, /*never_blocks=*/true},
    {"/projects/favorite", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded, kSmallFormBytes,
     handleFavorite},
    {"/projects/state", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded, kSmallFormBytes,
     handleState},
    {"/projects/metadata", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded, kSmallFormBytes,
     handleProjectMetadata, kMetadataLines},
    {"/collections/create", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded, kSmallFormBytes,
     handleCreateCollection},
    {"/collections/delete", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded, kSmallFormBytes,
     handleDeleteCollection},
    {"/collections/assign", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded, kSmallFormBytes,
     handleAssignCollection},
    {"/collections/update", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded, kSmallFormBytes,
     handleUpdateCollection},
    {"/collections/move", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded, kSmallFormBytes,
     handleMoveCollection},
    {"/operations", RouteMatch::kExact, MethodRule::kGet, FormRule::kNone, kSmallFormBytes, handleOperations},
    {"/operations/health", RouteMatch::kExact, MethodRule::kGetOr405, FormRule::kNone, kSmallFormBytes,
     handleOperationsHealth},
    {"/operations/snapshots/create", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded,
     kSmallFormBytes, handleCreateSnapshot},
    {"/operations/snapshots/delete", RouteMatch::kExact, MethodRule::kPostOr400, FormRule::kUrlEncoded,
     kSmallFormBytes, handleDeleteSnapshot},
    {"/operations/scanner/set", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded, kSmallFormBytes,
     handleSetScannerRule},
    {"/operations/scanner/delete", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded, kSmallFormBytes,
     handleDeleteScannerRule},
    {"/operations/scanner/preview", RouteMatch::kExact, MethodRule::kGetOr405, FormRule::kNone, kSmallFormBytes,
     handleScannerPreview},
    {"/operations/dependencies/set", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded,
     kSmallFormBytes, handleSetDependency},
    {"/operations/dependencies/delete", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded,
     kSmallFormBytes, handleDeleteDependency},
    {"/operations/actions/run", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded, kSmallFormBytes,
     handleRunAction},
    {"/operations/actions/start", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded, kSmallFormBytes,
     handleStartAction},
    {"/operations/actions/stop", RouteMatch::kExact, MethodRule::kPost, FormRule::kUrlEncoded, kSmallFormBytes,
     handleStopAction},
    {"/operations/actions/status", RouteMatch::kExact, MethodRule::kGetOr405, FormRule::kNone, kSmallFormBytes,
     handleActionStatus},
    {"/operations/backup", RouteMatch::kExact, MethodRule::kGetOr405, FormRule::kNone, kSmallFormBytes,
     handleBackup},
    // The upload (multipart, the file cut at 5 MiB) or the confirming form with the
    // document as base64 "payload" (URL-encoded, up to 10 MiB). Its answers for a body
    // that is no such form are its own ("invalid upload"), so the handler reads it.
    {"/operations/backup/import", RouteMatch::kExact, MethodRule::kPost, FormRule::kNone, kFileFormBytes,
     handleBackupImport, {}, /*never_blocks=*/false, &kBackupUploadLimits},
    // Everything below a project: the page, its panels and actions. Its forms are read by
    // the project's own dispatcher, once the project is known; the editor's save carries
    // a whole file, so this prefix accepts the larger body.
    {"/projects/", RouteMatch::kPrefix, MethodRule::kAny, FormRule::kNone, kFileFormBytes, handleProject},
    {"/assets/", RouteMatch::kPrefix, MethodRule::kGetOr405, FormRule::kNone, 0, handleAsset, {},
     /*never_blocks=*/true},
};

const Route& fallbackRoute() { return kRoutes[0]; }

bool isGet(std::string_view method) { return method == "GET" || method == "HEAD"; }

}  // namespace

std::string routePath(std::string_view raw) {
  if (raw.empty() || raw[0] != '/') return "/" + std::string(raw);
  std::string clean = path::posix::Clean(raw);
  if (raw.size() > 1 && raw.back() == '/' && clean != "/") clean.push_back('/');
  return clean;
}

http::MultipartLimits multipartLimits(const Route& route) {
  if (route.multipart != nullptr) return *route.multipart;
  return {.max_body_bytes = route.max_body, .max_field_bytes = route.max_body, .max_file_bytes = route.max_body};
}

const Route& findRoute(std::string_view route_path) {
  for (const Route& route : kRoutes) {
    if (route.match == RouteMatch::kExact && route.path == route_path) return route;
  }
  const Route* best = nullptr;
  for (const Route& route : kRoutes) {
    if (route.match == RouteMatch::kPrefix && route_path.starts_with(route.path) &&
        (best == nullptr || route.path.size() > best->path.size())) {
      best = &route;
    }
  }
  return best != nullptr ? *best : fallbackRoute();
}

http::Response dispatch(const ServerContext& server, PageRequest& request) {
  const Route& route = findRoute(request.RoutePath());
  switch (route.methods) {
    case MethodRule::kAny:
      break;
    case MethodRule::kPost:
      if (request.Method() != "POST") return MethodNotAllowed();
      break;
    case MethodRule::kGet:
      if (!isGet(request.Method())) return NotFound();
      break;
    case MethodRule::kGetOr405:
      if (!isGet(request.Method())) return MethodNotAllowed();
      break;
    case MethodRule::kPostOr400:
      if (request.Method() != "POST") return http::TextResponse(400, "invalid request");
      break;
  }
  request.SetMultipartLimits(multipartLimits(route));
  if (route.form == FormRule::kUrlEncoded) {
    if (Status parsed = request.ParseForm(); !parsed) return http::TextResponse(400, parsed.error().Message());
    std::vector<std::string_view> multi_line(route.multi_line.begin(), route.multi_line.end());
    if (Status text = CheckFormText(request.FormPairs(), multi_line); !text) {
      return http::TextResponse(400, text.error().Message());
    }
  }
  PageResult result = route.handler(server, request);
  if (!result) return http::TextResponse(500, result.error().Message());
  return std::move(*result);
}

}  // namespace orvane::web::internal
