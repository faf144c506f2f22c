#include "web/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/context.h"
#include "base/strings.h"
#include "web/connection_stream.h"
#include "web/worker_pool.h"

namespace orvane::web {

namespace {

// The connection whose request the current worker thread is answering.
thread_local bool close_after_response = false;

void AllowAddressReuse(socket_t sock) {
  // SO_REUSEADDR only: the library's default of SO_REUSEPORT would let a second
  // server bind the same address instead of failing with "address in use".
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

}  // namespace

Result<std::pair<std::string, int>> SplitHostPort(const std::string& address) {
  auto fail = [&](std::string_view why) {
    return Fail("listen tcp " + address + ": address " + address + ": " + std::string(why), ErrorKind::Invalid);
  };
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return fail("missing port in address");
  std::string host = address.substr(0, colon);
  std::string port_text = address.substr(colon + 1);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return fail("missing ']' in address");
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return fail("too many colons in address");
  }
  long long port = 0;
  if (port_text.empty() || !ParseInt(port_text, port) || port < 0 || port > 65535 || port_text[0] == '+' ||
      port_text[0] == '-') {
    return fail("invalid port");
  }
  return std::pair{host, static_cast<int>(port)};
}

class HttpServer::Impl : public httplib::Server {
 public:
  Impl(RequestHandler handler, HttpServerOptions options)
      : handler_(std::move(handler)), options_(options), base_ctx_(Context::Background().WithCancel()) {
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    new_task_queue = [this] {
      return new WorkerPool(options_.min_workers, options_.max_workers, std::chrono::seconds(30));
    };
    set_socket_options(AllowAddressReuse);
    set_keep_alive_max_count(options_.max_requests_per_connection);
    set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(options_.idle_timeout).count());
    set_read_timeout(options_.read_timeout);
    set_write_timeout(options_.write_timeout);
    // Bodies are read by the handlers through content readers with their own, lower
    // limits; this only bounds what the library itself would ever accept.
    set_payload_max_length(kDefaultMultipartLimits.max_body_bytes);
    set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
      std::string what = "internal error";
      try {
        if (ep) std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      res.status = 500;
      res.set_content(what + "\n", "text/plain; charset=utf-8");
    });

    auto plain = [this](const httplib::Request& req, httplib::Response& res) { Dispatch(req, res, nullptr); };
    auto with_body = [this](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) { Dispatch(req, res, &reader); };
    // Every path goes to the one handler, which does its own routing.
    static const std::string kAnyPath = ".*";
    Get(kAnyPath, plain);
    Options(kAnyPath, plain);
    Post(kAnyPath, with_body);
    Put(kAnyPath, with_body);
    Patch(kAnyPath, with_body);
    Delete(kAnyPath, with_body);
  }

  ~Impl() override {
    if (stop_fd_ >= 0) close(stop_fd_);
  }

  void Dispatch(const httplib::Request& raw, httplib::Response& res, const httplib::ContentReader* reader) {
    Request request(raw, reader, base_ctx_);
    handler_(request, res);
    if (request.BodyLeftUnread()) {
      // What is left of the body would be read as the next request; end the
      // connection after this answer instead.
      res.set_header("Connection", "close");
      close_after_response = true;
    }
  }

  Status Listen(const std::string& address) {
    auto [host, port] = TRY(SplitHostPort(address));
    std::string bind_host = host.empty() ? "0.0.0.0" : host;
    errno = 0;
    bool bound;
    if (port == 0) {
      int chosen = bind_to_any_port(bind_host);
      bound = chosen > 0;
      port = chosen;
    } else {
      bound = bind_to_port(bind_host, port);
    }
    if (!bound) {
      int err = errno;
      std::string why = err != 0 ? "bind: " + LowerFirst(std::strerror(err)) : "bind: cannot listen on this address";
      return Fail("listen tcp " + address + ": " + why, ErrorKind::Io);
    }
    port_ = port;
    // The library listens with a tiny backlog; a second listen() widens it.
    ::listen(svr_sock_, options_.listen_backlog);
    return Ok();
  }

  Status Serve() {
    if (stopping_.load()) return Ok();
    bool ok = listen_after_bind();
    if (!ok && !stopping_.load()) return Fail("serve: listening ended unexpectedly", ErrorKind::Io);
    return Ok();
  }

  void Shutdown() {
    stopping_ = true;
    uint64_t one = 1;
    ssize_t written = write(stop_fd_, &one, sizeof one);
    (void)written;
    // What the library's stop() does, but also before serving has begun: the accept
    // loop ends as soon as it sees the socket gone.
    socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) {
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
    }
  }

  void CancelRequests() { base_ctx_.Cancel(); }

  int port_ = 0;

 private:
  bool process_and_close_socket(socket_t sock) override {
    // Answers are written as header and body in separate sends; without this the
    // body would wait for the client's delayed acknowledgement of the header.
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ConnectionStream stream(sock, stop_fd_,
                            {.header = options_.header_timeout,
                             .read = options_.read_timeout,
                             .write = options_.write_timeout,
                             .idle = options_.idle_timeout});
    bool ok = false;
    size_t left = options_.max_requests_per_connection;
    for (bool first = true; left > 0 && !stopping_.load(); first = false, --left) {
      if (!first && !stream.WaitForNextRequest()) break;
      stream.BeginRequest();
      close_after_response = false;
      bool closed = false;
      ok = process_request(stream, left == 1 || stopping_.load(), closed, nullptr);
      if (!ok || closed || close_after_response) break;
    }
    close_after_response = false;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  RequestHandler handler_;
  HttpServerOptions options_;
  Context base_ctx_;
  int stop_fd_ = -1;
  std::atomic<bool> stopping_{false};
};

HttpServer::HttpServer(RequestHandler handler, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(handler), options)) {}

HttpServer::~HttpServer() = default;

Status HttpServer::Listen(const std::string& address) { return impl_->Listen(address); }
int HttpServer::Port() const { return impl_->port_; }
Status HttpServer::Serve() { return impl_->Serve(); }
void HttpServer::Shutdown() { impl_->Shutdown(); }
void HttpServer::CancelRequests() { impl_->CancelRequests(); }

}  // namespace orvane::web
