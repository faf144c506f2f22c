// The HTTP transport under the web interface: listening, connections, time limits,
// worker threads and graceful shutdown, handing every request to one handler.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <httplib.h>

#include "base/error.h"
#include "web/request.h"

namespace orvane::web {

// Answers one request. It runs on a worker thread; many run at once.
using RequestHandler = std::function<void(Request&, httplib::Response&)>;

struct HttpServerOptions {
  // The whole header of a request must arrive within this time.
  std::chrono::milliseconds header_timeout{5000};
  // A kept-alive connection without a new request is closed after this time.
  std::chrono::milliseconds idle_timeout{5000};
  // Longest pause while a body arrives, and while the client takes the answer.
  std::chrono::milliseconds read_timeout{10000};
  std::chrono::milliseconds write_timeout{10000};
  // Workers serve one connection each; the pool grows while all are busy, so idle
  // or slow clients cannot hold every worker.
  size_t min_workers = 8;
  size_t max_workers = 512;
  size_t max_requests_per_connection = 1000;
  // Room for connections that arrive faster than they are accepted.
  int listen_backlog = 512;
};

class HttpServer {
 public:
  explicit HttpServer(RequestHandler handler, HttpServerOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Opens the listening socket for "host:port" ("" host: every interface; port 0: a
  // free one). Fails with "listen tcp %s: %s", e.g. "listen tcp 127.0.0.1:8799: bind:
  // address already in use".
  [[nodiscard]] Status Listen(const std::string& address);
  // The bound port after a successful Listen.
  int Port() const;
  // Serves until Shutdown; returns once every connection has been finished.
  [[nodiscard]] Status Serve();
  // Stops listening at once and ends idle connections; requests in progress go on.
  // Callable from any thread, also before Serve, any number of times.
  void Shutdown();
  // Ends the cancellation context of every request in progress, so store and git
  // calls give up; used when the shutdown grace time has run out.
  void CancelRequests();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Splits "host:port" / "[v6]:port" into host and port; fails with the listen error's
// text for a missing or non-numeric port.
[[nodiscard]] Result<std::pair<std::string, int>> SplitHostPort(const std::string& address);

}  // namespace orvane::web
