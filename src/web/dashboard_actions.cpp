// The state-changing requests behind the dashboard's forms: rescan, favourite, state,
// project information, and the management of collections ("Projektmappe").
#include "base/strings.h"
#include "web/flash.h"
#include "web/url.h"
#include "web/response.h"
#include "web/server.h"

namespace orvane::web {

namespace {

constexpr std::string_view kInvalidCollection = "ungueltige Projektmappe";
constexpr std::string_view kInvalidOrder = "ungueltige Sortierung";

// A decimal integer read without trimming; false when the text is not one.
bool ReadInt(const std::string& text, int64_t& out) {
  long long value = 0;
  if (!ParseInt(text, value)) return false;
  out = value;
  return true;
}

// Answers 405 to anything but POST; true when the request may go on.
bool RequirePost(const Request& request, httplib::Response& res) {
  if (request.Method() == "POST") return true;
  WriteMethodNotAllowed(res);
  return false;
}

// Parses query and URL-encoded body; answers 400 with the parser's text on failure.
bool RequireForm(Request& request, httplib::Response& res) {
  auto parsed = request.ParseForm();
  if (parsed) return true;
  WriteText(res, 400, parsed.error().Message());
  return false;
}

// The common ending: an error flash with the operation's text, or the success flash.
void Finish(httplib::Response& res, const Request& request, const Status& outcome, std::string_view target,
            std::string_view success_text) {
  if (!outcome) return redirectWithFlash(res, request, target, "error", outcome.error().Message());
  redirectWithFlash(res, request, target, success_text.empty() ? "" : "success", success_text);
}

}  // namespace

void Server::handleRescan(Request& request, httplib::Response& res) const {
  if (!RequirePost(request, res)) return;
  auto refreshed = projects_.Refresh(request.Ctx());
  if (!refreshed) return WriteText(res, 500, refreshed.error().Message());
  redirectWithFlash(res, request, "/", "", "");
}

void Server::handleFavorite(Request& request, httplib::Response& res) const {
  if (!RequirePost(request, res) || !RequireForm(request, res)) return;
  std::string id(TrimSpace(request.FormValue("id")));
  bool favorite = request.FormValue("favorite") == "1";
  auto outcome = projects_.SetFavorite(request.Ctx(), id, favorite);
  if (!outcome) return redirectWithFlash(res, request, "/", "error", outcome.error().Message());
  redirectWithFlash(res, request, backTo(request, "/"), "success", "Favorit aktualisiert");
}

void Server::handleState(Request& request, httplib::Response& res) const {
  if (!RequirePost(request, res) || !RequireForm(request, res)) return;
  std::string id(TrimSpace(request.FormValue("id")));
  std::string state(TrimSpace(request.FormValue("state")));
  auto outcome = projects_.SetState(request.Ctx(), id, state);
  if (!outcome) return redirectWithFlash(res, request, "/", "error", outcome.error().Message());
  redirectWithFlash(res, request, backTo(request, "/"), "success", "Projektstatus aktualisiert");
}

void Server::handleProjectMetadata(Request& request, httplib::Response& res) const {
  if (!RequirePost(request, res)) return;
  std::string id(TrimSpace(request.FormValue("id")));
  auto outcome = store_.SetProjectMetadata(request.Ctx(), id, request.FormValue("description"),
                                           request.FormValue("notes"), request.FormValue("labels"));
  // The ID goes into the path as a segment of its own, so that it cannot lead the
  // redirect anywhere else.
  Finish(res, request, outcome, "/projects/" + QueryComponentEscape(id), "Projektinformationen gespeichert");
}

void Server::handleCreateCollection(Request& request, httplib::Response& res) const {
  if (!RequirePost(request, res) || !RequireForm(request, res)) return;
  Finish(res, request, store_.CreateCollection(request.Ctx(), request.FormValue("name")), "/",
         "Projektmappe angelegt");
}

void Server::handleDeleteCollection(Request& request, httplib::Response& res) const {
  if (!RequirePost(request, res)) return;
  int64_t id = 0;
  if (!ReadInt(request.FormValue("id"), id) || id <= 0) {
    return redirectWithFlash(res, request, "/", "error", kInvalidCollection);
  }
  Finish(res, request, store_.DeleteCollection(request.Ctx(), id), "/",
         "Projektmappe entfernt; Projekte bleiben erhalten");
}

void Server::handleAssignCollection(Request& request, httplib::Response& res) const {
  if (!RequirePost(request, res)) return;
  int64_t collection_id = 0;
  if (!ReadInt(request.FormValue("collection_id"), collection_id) || collection_id < 0) {
    return redirectWithFlash(res, request, "/", "error", kInvalidCollection);
  }
  std::string project_id(TrimSpace(request.FormValue("project_id")));
  Finish(res, request, store_.AssignProjectCollection(request.Ctx(), project_id, collection_id), "/",
         "Projektzuordnung aktualisiert");
}

void Server::handleUpdateCollection(Request& request, httplib::Response& res) const {
  if (!RequirePost(request, res)) return;
  int64_t id = 0;
  if (!ReadInt(request.FormValue("id"), id) || id <= 0) {
    return redirectWithFlash(res, request, "/", "error", kInvalidCollection);
  }
  Finish(res, request,
         store_.UpdateCollection(request.Ctx(), id, request.FormValue("name"), request.FormValue("color")), "/",
         "Projektmappe aktualisiert");
}

void Server::handleMoveCollection(Request& request, httplib::Response& res) const {
  if (!RequirePost(request, res)) return;
  int64_t id = 0;
  int64_t direction = 0;
  if (!ReadInt(request.FormValue("id"), id) || id <= 0 || !ReadInt(request.FormValue("direction"), direction) ||
      (direction != -1 && direction != 1)) {
    return redirectWithFlash(res, request, "/", "error", kInvalidOrder);
  }
  Finish(res, request, store_.MoveCollection(request.Ctx(), id, static_cast<int>(direction)), "/", "");
}

}  // namespace orvane::web
