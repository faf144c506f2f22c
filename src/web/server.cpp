/*
 * Assembles the context that all handlers share and puts the request checks in front of the route
 * table. A request passes the Host check, the cross-site check, path cleaning, the fetch check and
 * a method check before dispatch; the first that refuses it answers, and no handler runs. The
 * transport's questions about body limits and blocking are answered from the same table, with the
 * path cleaned the same way. Shutting down cancels rescans first, then stops processes, then
 * one-shot runs.
 */
#include "web/server.h"

#include <cstdio>
#include <cstdlib>

#include "launcher/launcher.h"
#include "scanner/scanner.h"
#include "web/guards.h"
#include "web/page.h"
#include "web/routes.h"

namespace orvane::web {

namespace {

// The listen address's host, which the Host check accepts besides IP literals and
// localhost names.
std::string listenHost(const std::string& listen) {
  // An address that does not split into host and port yields an empty name instead of an error.
  auto split = http::SplitHostPort(listen);
  return split ? split->first : std::string();
}

// Changes its own copy, so the caller's configuration stays as it was: 0 becomes 10 here, 1 stays
// 1.
config::Config withDefaults(config::Config cfg) {
  if (cfg.Monitoring.RefreshSeconds < 1) cfg.Monitoring.RefreshSeconds = 10;
  return cfg;
}

http::Response serve(const ServerContext& server, http::Request& raw) {
  internal::PageRequest request(raw);
  if (!internal::hostAllowed(request.Header("Host"), server.listen_host)) {
    return http::TextResponse(403,
                              "request rejected: unknown host name (use the server's address or localhost)");
  }
  if (!internal::csrfGuard(request)) return http::TextResponse(403, "cross-site request rejected");
  // Must come before the asset test below: "/assets/../projects" is cleaned to "/projects" and so
  // does not get the exemption from the fetch check that its raw beginning would give it.
  request.SetRoutePath(internal::routePath(request.Path()));
  if (!request.RoutePath().starts_with("/assets/") && !internal::fetchGuard(request)) {
    return http::TextResponse(403, "cross-site request rejected");
  }
  // Routes open to any method serve pages (GET, HEAD) and forms (POST); another
  // method such as OPTIONS would otherwise get the dashboard.
  const std::string& method = request.Method();
  // PUT on "/projects" finds a kAny row and is refused here; PUT on "/projects/abc/git" finds a
  // kGet row and goes on to dispatch, where that row's own rule refuses it.
  if (method != "GET" && method != "HEAD" && method != "POST" &&
      internal::findRoute(method, request.RoutePath()).methods == internal::MethodRule::kAny) {
    return http::TextResponse(405, "method not allowed");
  }
  return internal::dispatch(server, request);
}

}  // namespace

Server::Server(ServerContext context) : context_(std::move(context)) {}

std::shared_ptr<Server> NewServerWithTemplates(storage::Store store, const config::Config& cfg,
                                               internal::Templates templates) {
  config::Config copy = withDefaults(cfg);
  git::Client service_git{.Timeout = std::chrono::seconds(5)};
  app::Service service =
      app::NewService(copy.Roots, scanner::New(copy.Scanner.MaxDepth, copy.Scanner.IgnoreDirs), service_git,
                      launcher::New(copy.Launchers), store);
  // Read while copy is still whole; it is moved into the context below, as is store, of which the
  // event writer keeps its own copy.
  std::string host = listenHost(copy.Server.Listen);
  // Runs outlive their request; their events are written with a context of their own.
  auto one_shot_runs =
      std::make_unique<operations::OneShotRuns>([store](std::string_view level, std::string_view message) {
        (void)store.AddEvent(Context::Background(), level, message);
      });
  return std::make_shared<Server>(ServerContext{
      .cfg = std::move(copy),
      .projects = std::move(service),
      .git_client = git::Client{.Timeout = std::chrono::seconds(5)},
      .store = std::move(store),
      .processes = operations::NewProcessManager(),
      .one_shot_runs = std::move(one_shot_runs),
      .templates = std::move(templates),
      .listen_host = std::move(host),
      .ops_files = std::make_unique<internal::opsFileCache>(),
      .dashboard_catalogue = std::make_unique<internal::dashboardCatalogueCache>(),
  });
}

std::shared_ptr<Server> NewServer(storage::Store store, const config::Config& cfg) {
  auto templates = internal::Templates::Parse();
  if (!templates) {
    std::fprintf(stderr, "orvane: %s\n", templates.error().Message().c_str());
    std::abort();
  }
  return NewServerWithTemplates(std::move(store), cfg, std::move(*templates));
}

http::Handler Server::Handler() const {
  // Works only on a Server already held by a shared_ptr, as NewServer returns it; otherwise
  // shared_from_this throws std::bad_weak_ptr.
  auto self = shared_from_this();
  return [self](http::Request& request) { return serve(self->context_, request); };
}

http::BodyLimit Server::BodyLimit() const {
  // Captures nothing, since the limits depend on the route table alone; unlike the handler, this
  // function does not keep the server alive.
  return [](std::string_view method, std::string_view path) {
    return internal::findRoute(method, internal::routePath(path)).body_limit;
  };
}

std::function<bool(std::string_view, std::string_view)> Server::NeverBlocks() const {
  return [](std::string_view method, std::string_view path) {
    return internal::findRoute(method, internal::routePath(path)).never_blocks;
  };
}

void Server::CancelBackgroundWork() const { context_.projects.CancelRefreshes(); }

void Server::Close() const {
  CancelBackgroundWork();
  context_.processes.StopAll();
  // The pointer is empty when a Server was constructed from a context without one-shot runs.
  if (context_.one_shot_runs) context_.one_shot_runs->Shutdown();
}

}  // namespace orvane::web
