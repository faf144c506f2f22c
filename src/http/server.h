// The HTTP/1.1 transport under the web interface: listening, connections, time limits,
// strict request reading, body limits per route, and graceful shutdown.
//
// Only the account that runs the server is served: before anything is read from a new
// connection, the owner of the socket at its other end is looked up and compared with
// this process's own (platform/peer_owner.h). Any other account, a client on another
// machine, and a connection whose owner cannot be determined get the short answer 403
// "other user" and are closed.
//
// Connections are served by one event loop (Boost.Asio), so a slow or idle client
// costs a socket and a few kilobytes, never a thread; only a request whose head and
// body have arrived whole is handed to a worker thread, where the handler runs and
// writes its answer. Every answer the transport gives by itself (400, 408, 411, 413,
// 414, 431, 501, 503, 505) closes the connection: nothing after a request that was
// not understood is ever read as another request.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "http/message.h"

namespace orvane::http {

// Answers one request on a worker thread; many run at once.
using Handler = std::function<Response(Request&)>;

// The largest body, in bytes, that a request for (method, path) may carry; a longer
// one is refused with 413 before it is read. 0 allows no body.
using BodyLimit = std::function<size_t(std::string_view method, std::string_view path)>;

struct ServerOptions {
  // The whole head of a request (request line and header fields) must arrive within
  // this time, counted from when the server starts waiting for it; that also bounds
  // how long a kept-alive connection may sit idle.
  std::chrono::milliseconds head_timeout{5000};
  // Longest pause while a body arrives, and while the client takes the answer: a
  // download reader that stalls this long is dropped.
  std::chrono::milliseconds body_timeout{10000};
  std::chrono::milliseconds write_timeout{10000};
  // After this grace time a body must have arrived at min_body_rate bytes per second
  // on average (counted from the end of the head), else it is refused with 408: a
  // trickled body must not hold its share of the body budget for ever.
  std::chrono::milliseconds body_grace{5000};
  size_t min_body_rate = 32 * 1024;
  // A longer head is refused: 414 when the request line alone is longer, else 431.
  size_t max_head_bytes = 16 * 1024;
  // Connections beyond this are closed at once.
  size_t max_connections = 4096;
  // Bytes that request bodies may hold in memory at once, over all connections; a
  // request that does not fit is refused with 503.
  size_t body_budget_bytes = size_t{64} << 20;
  // The part of that budget that the requests from one client address may hold at
  // once; beyond it they are refused with 503 while others still get through.
  size_t client_body_budget_bytes = size_t{32} << 20;
  // Streamed answers (downloads) that one client address may receive at once; each
  // holds a worker thread while the client reads, so more are refused with 503 and
  // the workers stay free for pages.
  size_t max_streams_per_client = 32;
  // Threads that run handlers: this many are kept, more are started while all are busy.
  size_t min_workers = 4;
  size_t max_workers = 256;
  int listen_backlog = 1024;
  // Requests (without a body) for which this answers true are answered on the event
  // loop itself instead of a worker thread: only for handlers that never block and
  // never stream, such as embedded files.
  std::function<bool(std::string_view method, std::string_view path)> answer_on_event_loop;
};

class Connection;

class Server {
 public:
  Server(Handler handler, BodyLimit body_limit, const ServerOptions& options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listening socket for "host:port" ("" host: every interface; port 0: a
  // free one). Fails with "listen tcp %s: %s", e.g. "listen tcp 127.0.0.1:8799: bind:
  // address already in use".
  [[nodiscard]] Status Listen(const std::string& address);
  // The bound port after a successful Listen.
  int Port() const;
  // Serves until Shutdown; returns once every connection has been finished.
  [[nodiscard]] Status Serve();
  // Stops listening at once and ends idle connections; requests in progress go on and
  // their connections close after the answer. Callable from any thread, also before
  // Serve, any number of times.
  void Shutdown();
  // Ends the cancellation context of every request in progress, so store and git
  // calls give up.
  void CancelRequests();

 private:
  class Impl;
  friend class Connection;
  std::shared_ptr<Impl> impl_;
};

// Splits "host:port" / "[v6]:port" into host and port; fails with the listen error's
// text for a missing or non-numeric port.
[[nodiscard]] Result<std::pair<std::string, int>> SplitHostPort(const std::string& address);

}  // namespace orvane::http
