#include "web/dashboard_actions.h"

#include "base/strings.h"
#include "http/url.h"
#include "web/flash.h"
#include "web/server_context.h"

namespace orvane::web::internal {

namespace {

constexpr std::string_view kInvalidCollection = "ungueltige Projektmappe";
constexpr std::string_view kInvalidOrder = "ungueltige Sortierung";

// Where a failed favourite or state change lands: the dashboard view the form was sent
// from, or "/". A project page is not returned to, since the failure may be that the
// project is gone.
std::string failureTarget(PageRequest& request) {
  std::string target = backTo(request, "/");
  std::string_view path = std::string_view(target).substr(0, target.find_first_of("?#"));
  return path == "/" || path == "/projects" ? target : std::string("/");
}

// A positive collection number from the field, or nullopt.
std::optional<int64_t> positiveId(PageRequest& request, std::string_view field) {
  auto id = ReadInt(request.FormValue(field));
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

}  // namespace

PageResult handleRescan(const ServerContext& server, PageRequest& request) {
  const auto records = TRY(server.projects.Refresh(request.Ctx()));
  // A page that names its address gets the user back to that view and says how the
  // scan ended; a bare request keeps the plain redirect to "/".
  if (TrimSpace(request.FormValue("return_to")).empty()) return redirectWithFlash("/", "", "");
  return redirectWithFlash(backTo(request, "/"), "success",
                           "Scan abgeschlossen: " + std::to_string(records.size()) + " Projekte");
}

PageResult handleFavorite(const ServerContext& server, PageRequest& request) {
  std::string id(TrimSpace(request.FormValue("id")));
  bool favorite = request.FormValue("favorite") == "1";
  Status outcome = server.projects.SetFavorite(request.Ctx(), id, favorite);
  return finishWithFlash(outcome, backTo(request, "/"), "Favorit aktualisiert", failureTarget(request));
}

PageResult handleState(const ServerContext& server, PageRequest& request) {
  std::string id(TrimSpace(request.FormValue("id")));
  std::string state(TrimSpace(request.FormValue("state")));
  Status outcome = server.projects.SetState(request.Ctx(), id, state);
  return finishWithFlash(outcome, backTo(request, "/"), "Projektstatus aktualisiert", failureTarget(request));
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

// The collection actions return to the dashboard view their form was sent from
// ("return_to"), with either outcome; without one, to "/".
PageResult handleCreateCollection(const ServerContext& server, PageRequest& request) {
  const std::string back = backTo(request, "/");
  return finishWithFlash(server.store.CreateCollection(request.Ctx(), request.FormValue("name")), back,
                         "Projektmappe angelegt", back);
}

PageResult handleDeleteCollection(const ServerContext& server, PageRequest& request) {
  const std::string back = backTo(request, "/");
  auto id = positiveId(request, "id");
  if (!id) return redirectWithFlash(back, "error", kInvalidCollection);
  return finishWithFlash(server.store.DeleteCollection(request.Ctx(), *id), back,
                         "Projektmappe entfernt; Projekte bleiben erhalten", back);
}

PageResult handleAssignCollection(const ServerContext& server, PageRequest& request) {
  const std::string back = backTo(request, "/");
  auto collection_id = ReadInt(request.FormValue("collection_id"));
  if (!collection_id || *collection_id < 0) return redirectWithFlash(back, "error", kInvalidCollection);
  std::string project_id(TrimSpace(request.FormValue("project_id")));
  return finishWithFlash(server.store.AssignProjectCollection(request.Ctx(), project_id, *collection_id),
                         back, "Projektzuordnung aktualisiert", back);
}

PageResult handleUpdateCollection(const ServerContext& server, PageRequest& request) {
  const std::string back = backTo(request, "/");
  auto id = positiveId(request, "id");
  if (!id) return redirectWithFlash(back, "error", kInvalidCollection);
  return finishWithFlash(server.store.UpdateCollection(request.Ctx(), *id, request.FormValue("name"),
                                                       request.FormValue("color")),
                         back, "Projektmappe aktualisiert", back);
}

PageResult handleMoveCollection(const ServerContext& server, PageRequest& request) {
  const std::string back = backTo(request, "/");
  auto id = positiveId(request, "id");
  auto direction = ReadInt(request.FormValue("direction"));
  if (!id || !direction || (*direction != -1 && *direction != 1)) {
    return redirectWithFlash(back, "error", kInvalidOrder);
  }
  return finishWithFlash(server.store.MoveCollection(request.Ctx(), *id, static_cast<int>(*direction)), back,
                         "", back);
}

}  // namespace orvane::web::internal
