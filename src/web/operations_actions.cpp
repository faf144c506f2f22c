/*
 * Turns the posted forms of the operations page into calls on the server's store. A handler reads
 * its fields from the request, makes at most one writing call and answers with a redirect to the
 * page. Creating and setting pass the returned Status to finishWithFlash, which covers success and
 * refusal alike; deletions drop the Status and end in backToOperations. The handlers share no
 * state of their own.
 */
#include "web/operations_actions.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "base/strings.h"
#include "web/flash.h"
#include "web/server_context.h"

namespace orvane::web::internal {

namespace {

constexpr std::string_view kOperationsPage = "/operations";

http::Response backToOperations() { return redirectWithFlash(kOperationsPage, "", ""); }

}  // namespace

PageResult handleCreateSnapshot(const ServerContext& server, PageRequest& request) {
  std::vector<std::string> members;
  // The field may repeat, so all pairs are walked and the form's order is kept:
  // project_id=c&project_id=a gives {c, a}.
  for (auto& [name, value] : request.FormPairs()) {
    if (name == "project_id") members.push_back(std::move(value));
  }
  // No project named means all of them, in listing order. When the listing fails, the handler
  // returns before a snapshot is created.
  if (members.empty()) {
    auto projects = server.projects.List(request.Ctx());
    if (!projects) return redirectWithFlash(kOperationsPage, "error", projects.error().Message());
    for (const auto& p : *projects) members.push_back(p.ID);
  }
  Status created = server.store.CreateSnapshot(request.Ctx(), request.FormValue("name"), members);
  return finishWithFlash(created, kOperationsPage, "Workspace-Snapshot gespeichert", kOperationsPage);
}

PageResult handleDeleteSnapshot(const ServerContext& server, PageRequest& request) {
  // The whole text must be a number: "", "1.5" and "12x" are answered with 400 and never reach the
  // store.
  auto id = ReadInt(request.FormValue("id"));
  if (!id) return http::TextResponse(400, "invalid request");
  (void)server.store.DeleteSnapshot(request.Ctx(), *id);
  return backToOperations();
}

PageResult handleSetScannerRule(const ServerContext& server, PageRequest& request) {
  const std::string rule_path = request.FormValue("path");
  // A relative path would be taken relative to wherever the server happens to run,
  // and a rule for it would never match a scanned project. (An empty one is the
  // store's to refuse.)
  if (const std::string_view given = TrimSpace(rule_path); !given.empty() && !path::IsAbs(given)) {
    return redirectWithFlash(kOperationsPage, "error",
                             "Scanner-Regel nicht gespeichert: Bitte einen absoluten Pfad angeben");
  }
  // The trimmed view above serves the check alone; the store gets the path as it was posted.
  Status set = server.store.SetScannerRule(request.Ctx(), rule_path, request.FormValue("kind"));
  return finishWithFlash(set, kOperationsPage, "Scanner-Regel gespeichert; beim nächsten Rescan aktiv",
                         kOperationsPage);
}

PageResult handleDeleteScannerRule(const ServerContext& server, PageRequest& request) {
  (void)server.store.DeleteScannerRule(request.Ctx(), request.FormValue("path"));
  return backToOperations();
}

PageResult handleSetDependency(const ServerContext& server, PageRequest& request) {
  Status set = server.store.SetDependency(request.Ctx(), request.FormValue("project_id"),
                                          request.FormValue("depends_on"));
  // The empty success text gives a plain redirect; a refusal still carries its message.
  return finishWithFlash(set, kOperationsPage, "", kOperationsPage);
}

PageResult handleDeleteDependency(const ServerContext& server, PageRequest& request) {
  (void)server.store.DeleteDependency(request.Ctx(), request.FormValue("project_id"),
                                      request.FormValue("depends_on"));
  return backToOperations();
}

}  // namespace orvane::web::internal
