// The web interface behind `orvane serve`: one Server owns the configuration, the
// project service, a git client, the store, the process manager and the parsed
// templates, and hands the transport a request handler and the body limit of every
// route. Pages and actions are free functions (web/*.cpp, namespace internal) that
// take what they need from the ServerContext (web/server_context.h).
#pragma once

#include <functional>
#include <memory>

#include "config/config.h"
#include "http/server.h"
#include "storage/store.h"
#include "web/server_context.h"
#include "web/templates.h"

namespace orvane::web {

class Server : public std::enable_shared_from_this<Server> {
 public:
  // Use NewServer.
  explicit Server(ServerContext context);

  // The request handler: Host check, cross-site guard, then the route table. It keeps
  // the server alive for as long as it exists.
  http::Handler Handler() const;
  // The largest body each route accepts, for the transport to enforce before reading.
  http::BodyLimit BodyLimit() const;
  // The requests whose handlers never block (embedded files), which the transport may
  // answer on its event loop.
  std::function<bool(std::string_view method, std::string_view path)> NeverBlocks() const;

  // Cancels a running rescan at once (its git children end) and every later one: the
  // first step of shutting down.
  void CancelBackgroundWork() const;
  // Stops every running managed process and background work, then ends the one-shot
  // actions still going and waits until their closing events are written. The store is
  // closed by the caller, after this.
  void Close() const;

  // The configuration as the server uses it (refresh interval defaulted).
  const config::Config& Config() const { return context_.cfg; }
  const ServerContext& Context() const { return context_; }

 private:
  const ServerContext context_;
};

// Builds the server from a copy of cfg (a refresh interval below 1 becomes 10) and
// the store: the project service with its scanner, git client and launcher, a second
// git client, and an empty process manager. The templates are parsed here; one that
// does not parse is a programming error and ends the program before anything is
// served.
std::shared_ptr<Server> NewServer(storage::Store store, const config::Config& cfg);

// As NewServer, with templates parsed by the caller.
std::shared_ptr<Server> NewServerWithTemplates(storage::Store store, const config::Config& cfg,
                                               internal::Templates templates);

}  // namespace orvane::web
