// What every page handler may read: the parts of the server that `NewServer` builds
// once, before anything is served. Handlers include this header, not web/server.h,
// which builds the whole server and hands it to the transport.
#pragma once

#include <memory>
#include <string>

#include "app/service.h"
#include "config/config.h"
#include "git/git.h"
#include "operations/one_shot_runs.h"
#include "operations/process_manager.h"
#include "storage/store.h"
#include "web/dashboard_catalogue.h"
#include "web/operations_files.h"
#include "web/templates.h"

namespace orvane::web {

// Built once by NewServer; afterwards only read (the service, store and process
// manager guard their own state).
struct ServerContext {
  config::Config cfg;  // refresh interval defaulted
  app::Service projects;
  git::Client git_client;
  storage::Store store;
  operations::ProcessManager processes;
  // The one-shot actions ("go-test", "go-build") started from the pages; owned here so
  // that Close can end them and wait for their closing events before the store closes.
  std::unique_ptr<operations::OneShotRuns> one_shot_runs;
  internal::Templates templates;
  std::string listen_host;  // the listen address's host, accepted in Host headers
  // The projects' TODO files and manifests as the operations page last read them.
  std::unique_ptr<internal::opsFileCache> ops_files;
  // What the dashboard derived from the current catalogue, shared by its requests.
  std::unique_ptr<internal::dashboardCatalogueCache> dashboard_catalogue;
};

}  // namespace orvane::web
