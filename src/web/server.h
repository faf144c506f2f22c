// The server frame: the one object behind `orvane serve`. It owns the configuration,
// the project service, a git client, the store and the process manager, routes every
// request to its handler behind the host and cross-site checks, and answers with the
// shared conventions (flash messages, return targets, fixed error answers).
#pragma once

#include <memory>
#include <string>

#include <httplib.h>

#include "app/service.h"
#include "config/config.h"
#include "git/git.h"
#include "operations/process_manager.h"
#include "storage/store.h"
#include "web/http_server.h"
#include "web/request.h"
#include "web/templates.h"

namespace orvane::web {

class Server : public std::enable_shared_from_this<Server> {
 public:
  // Use NewServer.
  Server(config::Config cfg, app::Service projects, git::Client git_client, storage::Store store,
         operations::ProcessManager processes, Templates templates);

  // The request handler: Host check, then the cross-site guard, then the routes.
  // It keeps the server alive for as long as it exists.
  RequestHandler Handler() const;

  // Stops every running managed process. The store is closed by the caller.
  void Close() const;

  // The configuration as the server uses it (refresh interval defaulted).
  const config::Config& Config() const { return cfg_; }

  // Routes; each answers as its page or action defines.
  void route(Request& request, httplib::Response& res) const;
  void handleDashboard(Request& request, httplib::Response& res) const;
  void handleProjects(Request& request, httplib::Response& res) const;
  void handleRescan(Request& request, httplib::Response& res) const;
  void handleFavorite(Request& request, httplib::Response& res) const;
  void handleState(Request& request, httplib::Response& res) const;
  void handleProjectMetadata(Request& request, httplib::Response& res) const;
  void handleCreateCollection(Request& request, httplib::Response& res) const;
  void handleDeleteCollection(Request& request, httplib::Response& res) const;
  void handleAssignCollection(Request& request, httplib::Response& res) const;
  void handleUpdateCollection(Request& request, httplib::Response& res) const;
  void handleMoveCollection(Request& request, httplib::Response& res) const;
  void handleAsset(Request& request, httplib::Response& res) const;

 private:
  void serve(Request& request, httplib::Response& res) const;
  // The dashboard page for the path that reached it ("/" or "/projects").
  void renderDashboard(Request& request, httplib::Response& res) const;

  const config::Config cfg_;
  const app::Service projects_;
  const git::Client git_client_;
  const storage::Store store_;
  const operations::ProcessManager processes_;
  const Templates templates_;
  const std::string listen_host_;
};

// Builds the server from a copy of cfg (a refresh interval below 1 becomes 10) and
// the store: the project service with its scanner, git client and launcher, a second
// git client, and an empty process manager. The templates are parsed here; one that
// does not parse is a programming error and ends the program before anything is
// served.
std::shared_ptr<Server> NewServer(storage::Store store, const config::Config& cfg);

// As NewServer, with templates parsed by the caller.
std::shared_ptr<Server> NewServerWithTemplates(storage::Store store, const config::Config& cfg,
                                               Templates templates);

}  // namespace orvane::web
