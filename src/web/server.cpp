#include "web/server.h"

#include <cstdio>
#include <cstdlib>

#include "base/path.h"
#include "launcher/launcher.h"
#include "scanner/scanner.h"
#include "web/guards.h"
#include "web/response.h"

namespace orvane::web {

namespace {

using HandlerMethod = void (Server::*)(Request&, httplib::Response&) const;

struct Route {
  std::string_view path;
  HandlerMethod handler;
};

// Exact paths. Everything else goes to the prefixes below, then to "/".
constexpr Route kRoutes[] = {
    {"/projects", &Server::handleProjects},
    {"/projects/rescan", &Server::handleRescan},
    {"/projects/favorite", &Server::handleFavorite},
    {"/projects/state", &Server::handleState},
    {"/collections/create", &Server::handleCreateCollection},
    {"/collections/delete", &Server::handleDeleteCollection},
    {"/collections/assign", &Server::handleAssignCollection},
    {"/collections/update", &Server::handleUpdateCollection},
    {"/collections/move", &Server::handleMoveCollection},
    {"/projects/metadata", &Server::handleProjectMetadata},
};

// Path prefixes, tried in order after the exact paths.
constexpr Route kPrefixRoutes[] = {
    {"/assets/", &Server::handleAsset},
};

// The listen address's host, which the Host check accepts besides IP literals and
// localhost names.
std::string ListenHost(const std::string& listen) {
  auto split = SplitHostPort(listen);
  return split ? split->first : std::string();
}

// The path routed on: cleaned lexically, keeping a trailing slash.
std::string RoutePath(const std::string& raw) {
  if (raw.empty() || raw[0] != '/') return "/" + raw;
  std::string clean = path::posix::Clean(raw);
  if (raw.size() > 1 && raw.back() == '/' && clean != "/") clean.push_back('/');
  return clean;
}

config::Config WithDefaults(config::Config cfg) {
  if (cfg.Monitoring.RefreshSeconds < 1) cfg.Monitoring.RefreshSeconds = 10;
  return cfg;
}

}  // namespace

Server::Server(config::Config cfg, app::Service projects, git::Client git_client, storage::Store store,
               operations::ProcessManager processes, Templates templates)
    : cfg_(std::move(cfg)),
      projects_(std::move(projects)),
      git_client_(git_client),
      store_(std::move(store)),
      processes_(std::move(processes)),
      templates_(std::move(templates)),
      listen_host_(ListenHost(cfg_.Server.Listen)) {}

std::shared_ptr<Server> NewServerWithTemplates(storage::Store store, const config::Config& cfg,
                                               Templates templates) {
  config::Config copy = WithDefaults(cfg);
  git::Client service_git{.Timeout = std::chrono::seconds(5)};
  app::Service service = app::NewService(copy.Roots, scanner::New(copy.Scanner.MaxDepth, copy.Scanner.IgnoreDirs),
                                         service_git, launcher::New(copy.Launchers), store);
  return std::make_shared<Server>(copy, std::move(service), git::Client{.Timeout = std::chrono::seconds(5)},
                                  std::move(store), operations::NewProcessManager(), std::move(templates));
}

std::shared_ptr<Server> NewServer(storage::Store store, const config::Config& cfg) {
  auto templates = Templates::Parse();
  if (!templates) {
    std::fprintf(stderr, "orvane: %s\n", templates.error().Message().c_str());
    std::abort();
  }
  return NewServerWithTemplates(std::move(store), cfg, std::move(*templates));
}

RequestHandler Server::Handler() const {
  auto self = shared_from_this();
  return [self](Request& request, httplib::Response& res) { self->serve(request, res); };
}

void Server::Close() const { processes_.StopAll(); }

void Server::serve(Request& request, httplib::Response& res) const {
  if (!HostAllowed(request.Header("Host"), listen_host_)) {
    WriteText(res, 403, "request rejected: unknown host name (use the server's address or localhost)");
    return;
  }
  if (!csrfGuardAllows(request)) {
    WriteText(res, 403, "cross-site request rejected");
    return;
  }
  route(request, res);
}

void Server::route(Request& request, httplib::Response& res) const {
  request.SetRoutePath(RoutePath(request.Path()));
  const std::string& path = request.RoutePath();
  for (const auto& route : kRoutes) {
    if (route.path == path) return (this->*route.handler)(request, res);
  }
  for (const auto& route : kPrefixRoutes) {
    if (path.starts_with(route.path)) return (this->*route.handler)(request, res);
  }
  handleDashboard(request, res);
}

}  // namespace orvane::web
