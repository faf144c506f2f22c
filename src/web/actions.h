// The action handlers: the only way the web pages start build or run commands. A form
// names a project and an action kind; nothing starts unless the project's manifest
// declares that kind and the fixed action table knows it, and the command line always
// comes from the table.
//
//   POST /operations/actions/run     a one-shot kind ("go-test", "go-build") runs once
//                                    in the background; its outcome becomes an event
//   POST /operations/actions/start   the long-running kind ("go-run") starts as a
//                                    managed service
//   POST /operations/actions/stop    a managed service is stopped
//   GET  /operations/actions/status  the fragment "action-status" of one service
//
// The POST handlers redirect to the form's "return_to" (a path on this server) or to
// "/operations", with a flash message:
//   "Projekt nicht gefunden"                             run, start: no such project
//   "Dauerhafte Aktion bitte mit Start ausführen"        run of "go-run"
//   "Aktion ist nicht sicher deklariert"                 run of an undeclared or unknown kind
//   "Aktion ist nicht als sicherer Dienst deklariert"    start of anything but a declared "go-run"
//   "Deklarierte Aktion nicht gefunden"                  stop: no such project or undeclared kind
//   the process manager's error text                     start or stop refused
//   "Aktion wurde gestartet", "Dienst wurde gestartet", "Dienst wird gestoppt"  success
// Starts and stops are recorded as events ("<name>: Aktion <kind> gestartet" /
// "... gestoppt"); one-shot runs record their own start and outcome.
#pragma once

#include <string_view>

#include "web/page.h"

namespace orvane::web::internal {

PageResult handleRunAction(const ServerContext& server, PageRequest& request);
PageResult handleStartAction(const ServerContext& server, PageRequest& request);
PageResult handleStopAction(const ServerContext& server, PageRequest& request);
// 404 when the project is unknown or its manifest does not declare the kind.
PageResult handleActionStatus(const ServerContext& server, PageRequest& request);

// True when the manifest in project_dir declares an action of exactly this kind (its
// name plays no part).
bool manifestDeclaresAction(std::string_view project_dir, std::string_view kind);

}  // namespace orvane::web::internal
