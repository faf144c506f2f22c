#include "web/actions.h"

#include <optional>
#include <string>

#include "base/strings.h"
#include "operations/action_table.h"
#include "operations/manifest.h"
#include "operations/one_shot_runs.h"
#include "operations/process_manager.h"
#include "web/flash.h"
#include "web/server_context.h"

namespace orvane::web::internal {

namespace {

constexpr std::string_view kActionsFallback = "/operations";

// The project with this ID; a failed lookup counts as no project, since the user can
// do nothing about either but pick another.
std::optional<project::Project> findProject(const ServerContext& server, const Context& ctx,
                                            std::string_view id) {
  auto found = server.projects.Get(ctx, id);
  if (!found) return std::nullopt;
  return std::move(*found);
}

void recordEvent(const ServerContext& server, const Context& ctx, const project::Project& project,
                 std::string_view kind, std::string_view what) {
  // A lost event must not turn a started service into a failed request.
  (void)server.store.AddEvent(ctx, "info",
                              project.Name + ": Aktion " + std::string(kind) + " " + std::string(what));
}

mustache::data statusView(const project::Project& project, const operations::ProcessStatus& status) {
  // A process that ended because the user stopped it ended as asked: its forced end
  // ("signal: killed") is no failure to show in red.
  const bool stopped = !status.Running && !status.StartedAt.IsZero() && status.StopRequested;
  mustache::data view;
  view.set("running", status.Running);
  view.set("pid", std::to_string(status.PID));
  view.set("never_started", status.StartedAt.IsZero());
  view.set("stopped", stopped);
  view.set("has_error", !status.Error.empty());
  view.set("show_error", !status.Error.empty() && !stopped);
  view.set("error", status.Error);
  view.set("has_output", !status.Log.empty());
  view.set("output", status.Log);
  // One ID per project and kind, so that the box keeps keyboard focus when the page
  // replaces it with the next status.
  view.set("log_id", "log-" + project.ID + "-" + status.Kind);
  view.set("kind", status.Kind);
  view.set("project_name", project.Name);
  return view;
}

}  // namespace

bool manifestDeclaresAction(std::string_view project_dir, std::string_view kind) {
  for (const operations::Action& action : operations::LoadManifest(project_dir).Actions) {
    if (action.Kind == kind) return true;
  }
  return false;
}

PageResult handleRunAction(const ServerContext& server, PageRequest& request) {
  const std::string target = backTo(request, kActionsFallback);
  auto project = findProject(server, request.Ctx(), request.FormValue("project_id"));
  if (!project) return redirectWithFlash(target, "error", "Projekt nicht gefunden");
  const std::string kind = request.FormValue("kind");
  if (operations::IsLongRunningAction(kind)) {
    return redirectWithFlash(target, "error", "Dauerhafte Aktion bitte mit Start ausführen");
  }
  if (!manifestDeclaresAction(project->Path, kind) || !operations::ValidateAction(kind)) {
    return redirectWithFlash(target, "error", "Aktion ist nicht sicher deklariert");
  }
  // The run records its own "gestartet" event and, when it ends, its outcome.
  Status started = server.one_shot_runs->Start(project->Name, project->Path, kind);
  if (!started && started.error().Is(ErrorKind::Conflict)) {
    return redirectWithFlash(target, "error",
                             "Zu viele Aktionen laufen gleichzeitig (höchstens " +
                                 std::to_string(operations::kMaxOneShotRuns) +
                                 "). Bitte warten, bis eine endet.");
  }
  return finishWithFlash(started, target, "Aktion wurde gestartet", target);
}

PageResult handleStartAction(const ServerContext& server, PageRequest& request) {
  const std::string target = backTo(request, kActionsFallback);
  auto project = findProject(server, request.Ctx(), request.FormValue("project_id"));
  if (!project) return redirectWithFlash(target, "error", "Projekt nicht gefunden");
  const std::string kind = request.FormValue("kind");
  if (!operations::IsLongRunningAction(kind) || !manifestDeclaresAction(project->Path, kind)) {
    return redirectWithFlash(target, "error", "Aktion ist nicht als sicherer Dienst deklariert");
  }
  Status started = server.processes.Start(project->ID, project->Path, kind);
  if (started) recordEvent(server, request.Ctx(), *project, kind, "gestartet");
  return finishWithFlash(started, target, "Dienst wurde gestartet", target);
}

PageResult handleStopAction(const ServerContext& server, PageRequest& request) {
  const std::string target = backTo(request, kActionsFallback);
  const std::string id(TrimSpace(request.FormValue("project_id")));
  const std::string kind(TrimSpace(request.FormValue("kind")));
  // Whether the kind is long-running is not asked: a declared one-shot kind reaches
  // the process manager, which has no such process and says so.
  auto project = findProject(server, request.Ctx(), id);
  if (!project || !manifestDeclaresAction(project->Path, kind)) {
    return redirectWithFlash(target, "error", "Deklarierte Aktion nicht gefunden");
  }
  Status stopped = server.processes.Stop(project->ID, kind);
  if (stopped) recordEvent(server, request.Ctx(), *project, kind, "gestoppt");
  return finishWithFlash(stopped, target, "Dienst wird gestoppt", target);
}

PageResult handleActionStatus(const ServerContext& server, PageRequest& request) {
  const std::string id(TrimSpace(request.Query().Get("project_id")));
  const std::string kind(TrimSpace(request.Query().Get("kind")));
  auto project = findProject(server, request.Ctx(), id);
  if (!project || !manifestDeclaresAction(project->Path, kind)) return NotFound();
  const operations::ProcessStatus status = server.processes.Status(project->ID, kind);
  return HtmlPage(TRY(server.templates.Render("action-status", statusView(*project, status))));
}

}  // namespace orvane::web::internal
