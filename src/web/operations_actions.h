// The forms of the operations page that keep workspace data: snapshots, scanner rules
// and dependencies between projects. Each is a POST whose form the route table has
// already parsed and checked, and each answers with a 303 redirect to "/operations":
// creating and setting carry the outcome as a flash message ("Workspace-Snapshot
// gespeichert", "Scanner-Regel gespeichert; beim nächsten Rescan aktiv", or the
// store's refusal: "invalid snapshot name", "invalid scanner rule", "invalid project
// dependency"); a stored dependency and every deletion redirect without one, and a
// deletion of something that does not exist is simply nothing to do.
#pragma once

#include "web/page.h"

namespace orvane::web::internal {

// Members: the form's "project_id" values, or, when it has none, every project.
PageResult handleCreateSnapshot(const ServerContext& server, PageRequest& request);
// "id" must be a decimal integer: otherwise 400 "invalid request".
PageResult handleDeleteSnapshot(const ServerContext& server, PageRequest& request);
PageResult handleSetScannerRule(const ServerContext& server, PageRequest& request);
PageResult handleDeleteScannerRule(const ServerContext& server, PageRequest& request);
PageResult handleSetDependency(const ServerContext& server, PageRequest& request);
PageResult handleDeleteDependency(const ServerContext& server, PageRequest& request);

}  // namespace orvane::web::internal
