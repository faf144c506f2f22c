#include "web/backup.h"

#include <string>
#include <vector>

#include "backup/export.h"
#include "base/terminal_text.h"
#include "web/error_page.h"
#include "web/flash.h"
#include "web/layout.h"
#include "web/server_context.h"

namespace orvane::web::internal {

namespace {

// What the user can do about a refused import. A file that is no backup is the common
// case; the others come from a form that arrived incomplete.
std::string refusalHint(std::string_view text) {
  if (text == backup::kBackupFileMissing) {
    return "Es kam keine Datei an: Bitte unter „Backup importieren“ eine Backup-Datei auswählen.";
  }
  if (text == backup::kInvalidBackup) {
    return "Die Datei ist kein lesbares Orvane-Backup der Version 1. Ein solches Backup entsteht über "
           "„Backup exportieren“ auf der Operations-Seite; gelesen werden höchstens 5 MiB.";
  }
  return "Das Formular kam unvollständig an. Bitte die Datei erneut über „Backup importieren“ hochladen.";
}

// The 400 answer of a refused import, inside the page: the refusal's own text, what to
// do, and the way back to the operations page where the import starts.
http::Response badRequest(const ServerContext& server, const PageRequest& request, std::string_view text) {
  return renderErrorPage(server, request,
                         {.status = 400,
                          .heading = "Backup nicht importiert",
                          .message = std::string(text),
                          .hints = {refusalHint(text), "Es wurde nichts verändert."},
                          .back_href = "/operations#backup-import",
                          .back_label = "← Zurück zu Operations"});
}

std::string changeText(backup::Change change, const std::string& reason) {
  switch (change) {
    case backup::Change::kAdd:
      return reason.empty() ? "wird hinzugefügt" : "wird hinzugefügt; " + reason;
    case backup::Change::kUpdate:
      return reason.empty() ? "wird aktualisiert" : "wird aktualisiert; " + reason;
    case backup::Change::kUnchanged:
      return "bereits vorhanden";
    case backup::Change::kSkip:
      break;
  }
  return "übersprungen: " + reason;
}

// An entry's row: what happens to it, and a style for the skipped ones.
void setChange(mustache::data& row, backup::Change change, const std::string& reason) {
  row.set("change", changeText(change, reason));
  row.set("row_class", change == backup::Change::kSkip ? "backup-skip" : "");
}

// A text of the document as the page shows it: a control or bidirectional formatting
// character (only skipped entries hold one) is written as its escape, so that no
// entry can disguise what it says.
std::string shown(std::string_view text) { return VisibleText(text); }

// A project id as the user knows it: the stored project's path, or the id itself with a
// note when the catalogue has no such project.
std::string projectLabel(const backup::ImportPlan& plan, const std::string& id) {
  const auto at = plan.ProjectPaths.find(id);
  if (at != plan.ProjectPaths.end()) return shown(at->second);
  return shown(id) + " (unbekannt)";
}

mustache::data members(const backup::ImportPlan& plan, const std::vector<std::string>& ids) {
  mustache::data list = mustache::data::type::list;
  for (const std::string& id : ids) {
    mustache::data item;
    item.set("label", projectLabel(plan, id));
    list.push_back(item);
  }
  return list;
}

mustache::data previewPage(const backup::ImportPlan& plan, bool stale) {
  mustache::data page = pageFrame({.title = "Import-Vorschau", .scripts = {}, .settings = {}});
  page.set("stale", stale);
  page.set("projects_count", std::to_string(plan.Projects.size()));
  page.set("collections_count", std::to_string(plan.Collections.size()));
  page.set("snapshots_count", std::to_string(plan.Snapshots.size()));
  page.set("rules_count", std::to_string(plan.ScannerRules.size()));
  page.set("dependencies_count", std::to_string(plan.Dependencies.size()));

  size_t outside_manual = 0;
  mustache::data rules = mustache::data::type::list;
  for (const backup::PlannedRule& r : plan.ScannerRules) {
    mustache::data row;
    row.set("kind", shown(r.Kind));
    row.set("path", shown(r.Path));
    row.set("outside", r.OutsideRoots);
    setChange(row, r.Action, r.Reason);
    rules.push_back(row);
    const bool written = r.Action == backup::Change::kAdd || r.Action == backup::Change::kUpdate;
    if (r.OutsideRoots && r.Kind == "manual" && written) ++outside_manual;
  }
  page.set("has_rules", !plan.ScannerRules.empty());
  page.set("rules", rules);
  if (outside_manual > 0) page.set("outside_manual", std::to_string(outside_manual));

  mustache::data snapshots = mustache::data::type::list;
  for (const backup::PlannedSnapshot& s : plan.Snapshots) {
    mustache::data row;
    row.set("name", shown(s.Name));
    row.set("members", members(plan, s.ProjectIDs));
    setChange(row, s.Action, s.Reason);
    snapshots.push_back(row);
  }
  page.set("has_snapshots", !plan.Snapshots.empty());
  page.set("snapshots", snapshots);

  mustache::data dependencies = mustache::data::type::list;
  for (const backup::PlannedDependency& d : plan.Dependencies) {
    mustache::data row;
    row.set("from", projectLabel(plan, d.ProjectID));
    row.set("to", projectLabel(plan, d.DependsOnProjectID));
    setChange(row, d.Action, d.Reason);
    dependencies.push_back(row);
  }
  page.set("has_dependencies", !plan.Dependencies.empty());
  page.set("dependencies", dependencies);

  mustache::data collections = mustache::data::type::list;
  for (const backup::PlannedCollection& c : plan.Collections) {
    mustache::data row;
    row.set("name", shown(c.Name));
    row.set("color", shown(c.Color));
    row.set("members", members(plan, c.MembersAssigned ? c.ProjectIDs : std::vector<std::string>{}));
    setChange(row, c.Action, c.Reason);
    collections.push_back(row);
  }
  page.set("has_collections", !plan.Collections.empty());
  page.set("collections", collections);

  mustache::data projects = mustache::data::type::list;
  for (const backup::PlannedProject& p : plan.Projects) {
    mustache::data row;
    row.set("label", projectLabel(plan, p.ID));
    row.set("description", shown(p.Description));
    std::string labels;
    for (const std::string& label : p.Labels) labels += (labels.empty() ? "" : ", ") + label;
    row.set("labels", shown(labels));
    setChange(row, p.Action, p.Reason);
    projects.push_back(row);
  }
  page.set("has_projects", !plan.Projects.empty());
  page.set("projects", projects);

  page.set("digest", plan.Digest);
  page.set("payload", plan.Payload);
  return page;
}

std::vector<std::string> rootPaths(const ServerContext& server) {
  std::vector<std::string> roots;
  roots.reserve(server.cfg.Roots.size());
  for (const auto& root : server.cfg.Roots) roots.push_back(root.Path);
  return roots;
}

}  // namespace

PageResult handleBackup(const ServerContext& server, PageRequest& request) {
  std::string document = TRY(backup::ExportBackup(
      request.Ctx(), [&server](const Context& ctx) { return server.projects.List(ctx); }, server.store));
  http::Response res;
  res.status = 200;
  res.headers.Set("Content-Type", std::string(backup::kBackupContentType));
  res.headers.Set("Content-Disposition", std::string(backup::kBackupContentDisposition));
  res.headers.Set("X-Content-Type-Options", "nosniff");
  res.body = std::move(document);
  return res;
}

PageResult handleBackupImport(const ServerContext& server, PageRequest& request) {
  std::string document;
  if (std::string payload = request.FormValue("payload"); !payload.empty()) {
    auto decoded = backup::DecodeBackupPayload(payload);
    if (!decoded) return badRequest(server, request, backup::kInvalidBackupPayload);
    document = std::move(*decoded);
  } else {
    if (!request.ParseMultipartForm()) return badRequest(server, request, backup::kInvalidUpload);
    const http::UploadedFile* file = request.File("backup");
    if (file == nullptr) return badRequest(server, request, backup::kBackupFileMissing);
    // The file arrived whole within the route's body limit and was cut to its first
    // kMaxBackupSize bytes while it was parsed; a longer document fails to decode below.
    document = file->data;
  }

  auto plan = backup::PlanImport(request.Ctx(), server.store, document, rootPaths(server));
  if (!plan) {
    if (plan.error().Is(ErrorKind::Invalid)) return badRequest(server, request, backup::kInvalidBackup);
    return Fail(plan.error());
  }
  const bool apply = request.FormValue("mode") == backup::kApplyMode;
  // Only the plan the user saw is applied: a request to apply without it (an upload that
  // asks to apply at once) or after the store changed shows the preview again.
  if (apply && request.FormValue("plan") == plan->Digest) {
    const backup::ImportOutcome outcome = backup::ApplyImport(request.Ctx(), server.store, *plan);
    return redirectWithFlash("/operations", outcome.FlashKind, outcome.FlashText);
  }
  return HtmlPage(TRY(server.templates.Render("backup-preview", previewPage(*plan, apply))));
}

}  // namespace orvane::web::internal
