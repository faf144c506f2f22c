#include "web/dashboard_actions.h"

#include "base/strings.h"
#include "http/url.h"
#include "web/flash.h"
#include "web/server.h"

namespace orvane::web::internal {

namespace {

constexpr std::string_view kInvalidCollection = "ungueltige Projektmappe";
constexpr std::string_view kInvalidOrder = "ungueltige Sortierung";

// A positive collection number from the field, or nullopt.
std::optional<int64_t> positiveId(PageRequest& request, std::string_view field) {
  auto id = ReadInt(request.FormValue(field));
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

}  // namespace

PageResult handleRescan(const ServerContext& server, PageRequest& request) {
  TRY(server.projects.Refresh(request.Ctx()));
  return redirectWithFlash("/", "", "");
}

PageResult handleFavorite(const ServerContext& server, PageRequest& request) {
  std::string id(TrimSpace(request.FormValue("id")));
  bool favorite = request.FormValue("favorite") == "1";
  Status outcome = server.projects.SetFavorite(request.Ctx(), id, favorite);
  return finishWithFlash(outcome, backTo(request, "/"), "Favorit aktualisiert", "/");
}

PageResult handleState(const ServerContext& server, PageRequest& request) {
  std::string id(TrimSpace(request.FormValue("id")));
  std::string state(TrimSpace(request.FormValue("state")));
  Status outcome = server.projects.SetState(request.Ctx(), id, state);
  return finishWithFlash(outcome, backTo(request, "/"), "Projektstatus aktualisiert", "/");
}

PageResult handleProjectMetadata(const ServerContext& server, PageRequest& request) {
  std::string id(TrimSpace(request.FormValue("id")));
  Status outcome = server.store.SetProjectMetadata(request.Ctx(), id, request.FormValue("description"),
                                                   request.FormValue("notes"), request.FormValue("labels"));
  // The ID goes into the path as a segment of its own, so that it cannot lead the
  // redirect anywhere else.
  std::string target = "/projects/" + http::QueryComponentEscape(id);
  return finishWithFlash(outcome, target, "Projektinformationen gespeichert", target);
}

PageResult handleCreateCollection(const ServerContext& server, PageRequest& request) {
  return finishWithFlash(server.store.CreateCollection(request.Ctx(), request.FormValue("name")), "/",
                         "Projektmappe angelegt", "/");
}

PageResult handleDeleteCollection(const ServerContext& server, PageRequest& request) {
  auto id = positiveId(request, "id");
  if (!id) return redirectWithFlash("/", "error", kInvalidCollection);
  return finishWithFlash(server.store.DeleteCollection(request.Ctx(), *id), "/",
                         "Projektmappe entfernt; Projekte bleiben erhalten", "/");
}

PageResult handleAssignCollection(const ServerContext& server, PageRequest& request) {
  auto collection_id = ReadInt(request.FormValue("collection_id"));
  if (!collection_id || *collection_id < 0) return redirectWithFlash("/", "error", kInvalidCollection);
  std::string project_id(TrimSpace(request.FormValue("project_id")));
  return finishWithFlash(server.store.AssignProjectCollection(request.Ctx(), project_id, *collection_id), "/",
                         "Projektzuordnung aktualisiert", "/");
}

PageResult handleUpdateCollection(const ServerContext& server, PageRequest& request) {
  auto id = positiveId(request, "id");
  if (!id) return redirectWithFlash("/", "error", kInvalidCollection);
  return finishWithFlash(
      server.store.UpdateCollection(request.Ctx(), *id, request.FormValue("name"), request.FormValue("color")), "/",
      "Projektmappe aktualisiert", "/");
}

PageResult handleMoveCollection(const ServerContext& server, PageRequest& request) {
  auto id = positiveId(request, "id");
  auto direction = ReadInt(request.FormValue("direction"));
  if (!id || !direction || (*direction != -1 && *direction != 1)) {
    return redirectWithFlash("/", "error", kInvalidOrder);
  }
  return finishWithFlash(server.store.MoveCollection(request.Ctx(), *id, static_cast<int>(*direction)), "/", "",
                         "/");
}

}  // namespace orvane::web::internal
