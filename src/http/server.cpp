#include "http/server.h"

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <optional>

#include "base/strings.h"
#include "http/head_check.h"
#include "http/url.h"
#include "http/worker_pool.h"
#include "platform/memory.h"
#include "platform/peer_owner.h"

namespace orvane::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Bodies at least this large are followed by giving freed memory back to the system,
// so that a burst of large posts does not leave the server at its peak size.
constexpr size_t kTrimAfterBodyBytes = size_t{1} << 20;
// Streamed answers are sent in chunks of about this size.
constexpr size_t kStreamChunkBytes = size_t{64} * 1024;
// After refusing a request the connection lingers this long (discarding what still
// arrives) so the client reads the answer instead of a reset.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr size_t kLingerBytes = size_t{16} << 20;

std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// A quantity (body bytes, streams) shared by all clients, with a cap on what one
// client address may hold of it at once.
class ClientBudget {
 public:
  ClientBudget(size_t total, size_t per_client) : left_(total), per_client_(per_client) {}
  bool TryTake(const asio::ip::address& client, size_t amount) {
    std::lock_guard lock(mu_);
    auto it = held_.find(client);
    const size_t held = it == held_.end() ? 0 : it->second;
    // held never exceeds per_client_, so the subtraction cannot wrap.
    if (amount > left_ || amount > per_client_ - held) return false;
    left_ -= amount;
    if (amount == 0) return true;
    if (it == held_.end()) {
      held_.emplace(client, amount);
    } else {
      it->second += amount;
    }
    return true;
  }
  void Give(const asio::ip::address& client, size_t amount) {
    std::lock_guard lock(mu_);
    left_ += amount;
    auto it = held_.find(client);
    if (it == held_.end()) return;
    it->second -= std::min(it->second, amount);
    if (it->second == 0) held_.erase(it);
  }

 private:
  std::mutex mu_;
  size_t left_;  // guarded by mu_
  const size_t per_client_;
  std::map<asio::ip::address, size_t> held_;  // guarded by mu_; no zero entries
};

std::string HeadText(const Response& res, bool keep_alive, bool chunked, size_t length) {
  std::string head = "HTTP/1.1 ";
  head += std::to_string(res.status);
  head += ' ';
  head += StatusText(res.status);
  head += "\r\n";
  for (const auto& [name, value] : res.headers.Fields()) {
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  if (chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    head += "Content-Length: " + std::to_string(length) + "\r\n";
  }
  if (!keep_alive) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

std::string ChunkHead(size_t size) {
  char text[32];
  int n = std::snprintf(text, sizeof text, "%zx\r\n", size);
  return std::string(text, static_cast<size_t>(n));
}

}  // namespace

class Connection;

class Server::Impl : public std::enable_shared_from_this<Server::Impl> {
 public:
  Impl(Handler handler, BodyLimit body_limit, const ServerOptions& options)
      : handler_(std::move(handler)),
        body_limit_(std::move(body_limit)),
        options_(options),
        acceptor_(io_),
        pool_(options.min_workers, options.max_workers, std::chrono::seconds(30)),
        budget_(options.body_budget_bytes, options.client_body_budget_bytes),
        streams_(options.max_workers, options.max_streams_per_client),
        base_ctx_(Context::Background().WithCancel()) {}

  Status Listen(const std::string& address);
  Status Serve();
  void Shutdown();
  void CancelRequests() { base_ctx_.Cancel(); }

  void Accept();
  void Forget(uint64_t id);

  Handler handler_;
  BodyLimit body_limit_;
  const ServerOptions options_;
  asio::io_context io_{1};
  tcp::acceptor acceptor_;
  WorkerPool pool_;
  ClientBudget budget_;
  ClientBudget streams_;
  Context base_ctx_;
  std::atomic<bool> stopping_{false};
  // Set once the first connection whose owner could not be determined was logged.
  std::atomic<bool> logged_unknown_owner_{false};
  int port_ = 0;

  std::mutex conn_mu_;
  std::map<uint64_t, std::weak_ptr<Connection>> connections_;  // guarded by conn_mu_
  uint64_t next_id_ = 0;                                       // guarded by conn_mu_
};

// One client connection. Everything but WriteBlocking and the handler's run happens on
// the event loop's thread; while a handler runs, the loop has no operation pending on
// the socket, so the worker may hand it writes through WriteBlocking.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<Server::Impl> server, tcp::socket socket, uint64_t id)
      : server_(std::move(server)), socket_(std::move(socket)), timer_(server_->io_), id_(id) {}
  ~Connection() { server_->Forget(id_); }

  void Start() {
    error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    error_code gone;
    auto remote = socket_.remote_endpoint(gone);
    // A client that left before it was accepted needs no answer.
    if (gone) return Close();
    client_ = remote.address();
    CheckOwner();
  }

  // Shutdown of the server: a connection between requests (or still before its first)
  // is closed at once; one in the middle of a request finishes it and closes after the
  // answer.
  void OnShutdown() {
    if (phase_ == Phase::kHead || phase_ == Phase::kOwner) Close();
  }

 private:
  enum class Phase { kOwner, kHead, kBody, kHandling, kClosing, kClosed };

  // Reads the first request when the other end belongs to the account that runs the
  // server, and otherwise answers 403 before anything of the request is read. An owner
  // the system does not name yet (peer_owner.h) is asked for again on this connection's
  // timer, so that no other connection waits meanwhile. An owner that cannot be
  // determined counts as another account (the first such case is logged with its
  // reason, the others are not).
  void CheckOwner() {
    auto own = platform::PeerIsOwnAccount(static_cast<intptr_t>(socket_.native_handle()));
    if (!own && own.error().Is(ErrorKind::Unavailable) && owner_retries_ < platform::kPeerOwnerRetries) {
      ++owner_retries_;
      phase_ = Phase::kOwner;
      return ArmTimer(platform::kPeerOwnerRetryDelay);
    }
    if (own && *own) return ReadHead();
    if (!own && !server_->logged_unknown_owner_.exchange(true)) {
      std::fprintf(stderr, "orvane: refusing connections whose owner cannot be determined: %s\n",
                   own.error().Message().c_str());
    }
    Refuse(403, "other user");
  }

  void ArmTimer(std::chrono::milliseconds after) {
    uint64_t generation = ++timer_generation_;
    timer_.expires_after(after);
    timer_.async_wait([self = shared_from_this(), generation](const error_code& ec) {
      if (ec || generation != self->timer_generation_) return;
      self->OnTimeout();
    });
  }

  void DisarmTimer() {
    ++timer_generation_;
    timer_.cancel();
  }

  void OnTimeout() {
    switch (phase_) {
      case Phase::kOwner:
        return CheckOwner();
      case Phase::kHead:
        // A client that never started a request is simply let go.
        if (head_.empty()) return Close();
        return Refuse(408, "request head timeout");
      case Phase::kBody:
        return Refuse(408, "request body timeout or too slow");
      case Phase::kClosing:
      case Phase::kHandling:
        return Close();
      case Phase::kClosed:
        return;
    }
  }

  void ReadHead() {
    if (server_->stopping_.load()) return Close();
    phase_ = Phase::kHead;
    ArmTimer(server_->options_.head_timeout);
    if (size_t end = head_.find("\r\n\r\n"); end != std::string::npos) {
      // A pipelined request already arrived with the previous one.
      asio::post(socket_.get_executor(), [self = shared_from_this(), end] { self->OnHead({}, end + 4); });
      return;
    }
    asio::async_read_until(
        socket_, asio::dynamic_buffer(head_, server_->options_.max_head_bytes), "\r\n\r\n",
        [self = shared_from_this()](const error_code& ec, size_t n) { self->OnHead(ec, n); });
  }

  void OnHead(const error_code& ec, size_t n) {
    if (phase_ != Phase::kHead) return;
    if (ec == asio::error::not_found) {
      // The head outgrew its limit.
      bool line_too_long = head_.find("\r\n") == std::string::npos;
      return Refuse(line_too_long ? 414 : 431,
                    line_too_long ? "request URI too long" : "request header too large");
    }
    if (ec) {
      if (head_.empty() || ec == asio::error::operation_aborted) return Close();
      return Refuse(400, "incomplete request head");
    }
    std::string_view block(head_.data(), n);
    if (HeadRefusal refusal = CheckRequestHead(block); refusal.Refused()) {
      return Refuse(refusal.status, refusal.reason);
    }

    auto head_parser = std::make_unique<bhttp::request_parser<bhttp::empty_body>>();
    head_parser->eager(false);
    head_parser->header_limit(static_cast<uint32_t>(server_->options_.max_head_bytes + 1));
    // The route's limit is applied below, once the path is known.
    head_parser->body_limit(boost::none);
    beast::error_code parse_error;
    head_parser->put(asio::buffer(block.data(), block.size()), parse_error);
    // need_more only says that a body is to follow.
    if (parse_error == bhttp::error::need_more) parse_error = {};
    if (parse_error || !head_parser->is_header_done()) {
      return Refuse(400, "malformed request head: " + parse_error.message());
    }

    request_ = std::make_shared<Request>();
    const auto& message = head_parser->get();
    request_->method = std::string(message.method_string());
    request_->target = std::string(message.target());
    for (const auto& field : message) {
      request_->headers.Add(std::string(field.name_string()), std::string(field.value()));
    }
    if (!request_->target.starts_with('/')) return Refuse(400, "malformed request target");
    size_t question = request_->target.find('?');
    std::string_view raw_path = std::string_view(request_->target).substr(0, question);
    if (question != std::string::npos) request_->raw_query = request_->target.substr(question + 1);
    auto path = Unescape(raw_path, false);
    if (!path) return Refuse(400, path.error().Message());
    request_->path = std::move(*path);
    request_->ctx = server_->base_ctx_.WithCancel();
    keep_alive_ = head_parser->keep_alive();

    // What follows the head: the body, and maybe the next pipelined request.
    std::string rest = head_.substr(n);
    head_.clear();

    bool has_body = head_parser->chunked() || head_parser->content_length().value_or(0) > 0;
    has_body_ = has_body;
    if (!has_body) {
      head_ = std::move(rest);
      return Dispatch();
    }

    size_t limit = server_->body_limit_(request_->method, request_->path);
    std::optional<uint64_t> length;
    if (auto declared = head_parser->content_length()) length = *declared;
    if (length && *length > limit) return Refuse(413, "request body too large");
    size_t need = length ? static_cast<size_t>(*length) : limit;
    if (!server_->budget_.TryTake(client_, need)) return Refuse(503, "server busy, try again");
    reserved_ = need;
    body_start_ = std::chrono::steady_clock::now();
    body_received_ = 0;

    std::string expect = AsciiLower(request_->headers.Get("Expect"));
    if (!expect.empty() && expect != "100-continue") return Refuse(417, "expectation failed");

    body_parser_ = std::make_unique<bhttp::request_parser<bhttp::string_body>>(std::move(*head_parser));
    body_parser_->body_limit(limit);
    body_buffer_.consume(body_buffer_.size());
    auto space = body_buffer_.prepare(rest.size());
    asio::buffer_copy(space, asio::buffer(rest));
    body_buffer_.commit(rest.size());
    phase_ = Phase::kBody;
    if (!expect.empty()) {
      // The client waits for leave before sending the body.
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      ArmTimer(server_->options_.write_timeout);
      asio::async_write(socket_, asio::buffer(kContinue),
                        [self = shared_from_this()](const error_code& ec, size_t) {
                          if (self->phase_ != Phase::kBody) return;
                          if (ec) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    if (body_parser_->is_done()) return OnBodyDone();
    ArmTimer(BodyWait());
    bhttp::async_read_some(socket_, body_buffer_, *body_parser_,
                           [self = shared_from_this()](const beast::error_code& ec, size_t n) {
                             self->body_received_ += n;
                             self->OnBodyPart(ec);
                           });
  }

  // How long the next part of the body may take: the pause limit, or less when the
  // body would otherwise fall below the minimum rate. By the deadline the body must
  // hold min_body_rate bytes for every second after the grace time.
  std::chrono::milliseconds BodyWait() const {
    const auto& options = server_->options_;
    auto wait = options.body_timeout;
    if (options.min_body_rate == 0) return wait;
    auto earned =
        std::chrono::milliseconds(static_cast<int64_t>(body_received_ * 1000 / options.min_body_rate));
    auto deadline = body_start_ + options.body_grace + earned;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), wait);
  }

  void OnBodyPart(const beast::error_code& ec) {
    if (phase_ != Phase::kBody) return;
    if (ec == bhttp::error::body_limit) return Refuse(413, "request body too large");
    if (ec == bhttp::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::operation_aborted) {
      return Close();
    }
    if (ec) return Refuse(400, "malformed request body");
    ReadBody();
  }

  void OnBodyDone() {
    request_->body = std::move(body_parser_->get().body());
    body_parser_.reset();
    // Bytes of a pipelined next request stay for the next head.
    auto rest = body_buffer_.data();
    head_.assign(static_cast<const char*>(rest.data()), rest.size());
    body_buffer_.consume(body_buffer_.size());
    Dispatch();
  }

  void Dispatch() {
    phase_ = Phase::kHandling;
    DisarmTimer();
    const auto& on_loop = server_->options_.answer_on_event_loop;
    if (!has_body_ && on_loop && on_loop(request_->method, request_->path)) return AnswerOnLoop();
    auto guard = asio::make_work_guard(server_->io_);
    server_->pool_.Enqueue([self = shared_from_this(), request = std::move(request_), guard]() mutable {
      self->Handle(*request);
      request.reset();
      guard.reset();
    });
  }

  // On the event loop, for handlers that never block: no hand-over to a worker and
  // back, the answer is written asynchronously.
  void AnswerOnLoop() {
    std::shared_ptr<Request> request = std::move(request_);
    Response response = RunHandler(*request);
    bool keep = keep_alive_ && !response.close && !server_->stopping_.load();
    bool head_only = request->method == "HEAD";
    if (response.stream) response = TextResponse(500, "streamed answer on the event loop");
    auto owned = std::make_shared<Response>(std::move(response));
    std::string_view body = BodyOf(*owned);
    auto head = std::make_shared<std::string>(HeadText(*owned, keep, false, body.size()));
    std::vector<asio::const_buffer> buffers{asio::buffer(*head)};
    if (!head_only && !body.empty()) buffers.push_back(asio::buffer(body.data(), body.size()));
    ArmTimer(server_->options_.write_timeout);
    asio::async_write(socket_, buffers,
                      [self = shared_from_this(), owned, head, keep](const error_code& ec, size_t) {
                        self->DisarmTimer();
                        if (self->phase_ != Phase::kHandling) return;
                        if (ec) return self->Close();
                        if (keep) return self->ReadHead();
                        self->GracefulClose();
                      });
  }

  // The handler's answer; an exception that escapes it (a library's, never ours)
  // becomes the 500 answer with its text.
  Response RunHandler(Request& request) {
    try {
      return server_->handler_(request);
    } catch (const std::exception& e) {
      return TextResponse(500, e.what());
    }
  }

  static std::string_view BodyOf(const Response& response) {
    return response.static_body.empty() ? std::string_view(response.body) : response.static_body;
  }

  // On a worker thread.
  void Handle(Request& request) {
    Response response = RunHandler(request);
    size_t body_bytes = request.body.size();
    bool had_body = has_body_;
    std::string().swap(request.body);
    if (reserved_ > 0) {
      server_->budget_.Give(client_, reserved_);
      reserved_ = 0;
    }
    if (body_bytes >= kTrimAfterBodyBytes) platform::ReleaseFreeMemory();

    // After an error answer to a request that carried a body, the connection is not
    // trusted with another request.
    bool keep =
        keep_alive_ && !response.close && !server_->stopping_.load() && !(had_body && response.status >= 400);
    bool head_only = request.method == "HEAD";
    bool sent = Send(response, keep, head_only);
    asio::post(socket_.get_executor(), [self = shared_from_this(), keep = keep && sent] {
      if (self->phase_ != Phase::kHandling) return;
      if (keep) return self->ReadHead();
      self->GracefulClose();
    });
  }

  // On a worker thread: the whole answer, streamed when the response asks for it.
  bool Send(Response& response, bool keep, bool head_only) {
    if (!response.stream || head_only) {
      std::string_view body = BodyOf(response);
      std::string head = HeadText(response, keep, false, body.size());
      if (head_only) body = {};
      return WriteBlocking(head, body).has_value();
    }
    // A download holds this worker while the client reads; one client address may hold
    // only a few at once.
    if (!server_->streams_.TryTake(client_, 1)) {
      Response busy = TextResponse(503, "server busy, try again");
      std::string head = HeadText(busy, false, false, busy.body.size());
      (void)WriteBlocking(head, busy.body);
      return false;
    }
    struct StreamSlot {
      Connection& conn;
      ~StreamSlot() { conn.server_->streams_.Give(conn.client_, 1); }
    } slot{*this};
    if (!WriteBlocking(HeadText(response, keep, true, 0))) return false;
    class ChunkWriter : public BodyWriter {
     public:
      explicit ChunkWriter(Connection& conn) : conn_(conn) {}
      Status Write(std::string_view bytes) override {
        pending_.append(bytes);
        if (pending_.size() < kStreamChunkBytes) return Ok();
        return Flush();
      }
      Status Flush() {
        if (pending_.empty()) return Ok();
        std::string chunk = ChunkHead(pending_.size()) + pending_ + "\r\n";
        pending_.clear();
        return conn_.WriteBlocking(chunk);
      }

     private:
      Connection& conn_;
      std::string pending_;
    } writer(*this);
    Status produced = response.stream(writer);
    if (produced) produced = writer.Flush();
    if (produced) produced = WriteBlocking("0\r\n\r\n");
    // A failed body ends the connection without the final chunk: the client must
    // not take what it got for the whole answer.
    return produced.has_value();
  }

 public:
  // On a worker thread: writes bytes (and then more, when given) through the event
  // loop and waits until they are sent, the client is gone, or the write time limit
  // passed. Both stay the caller's until the call returns; nothing is copied.
  Status WriteBlocking(std::string_view bytes, std::string_view more = {}) {
    std::promise<error_code> done;
    auto result = done.get_future();
    asio::post(socket_.get_executor(), [self = shared_from_this(), bytes, more, &done] {
      if (self->phase_ != Phase::kHandling || !self->socket_.is_open()) {
        done.set_value(asio::error::not_connected);
        return;
      }
      self->ArmTimer(self->server_->options_.write_timeout);
      std::array<asio::const_buffer, 2> buffers{asio::buffer(bytes.data(), bytes.size()),
                                                asio::buffer(more.data(), more.size())};
      asio::async_write(self->socket_, buffers, [self, &done](const error_code& ec, size_t) {
        self->DisarmTimer();
        done.set_value(ec);
      });
    });
    error_code ec = result.get();
    if (ec) return Fail("write answer: " + ec.message(), ErrorKind::Io);
    return Ok();
  }

 private:
  // Answers a request the transport refuses, then closes: nothing more is read as a
  // request from this connection.
  void Refuse(int status, std::string_view reason) {
    if (reserved_ > 0) {
      server_->budget_.Give(client_, reserved_);
      reserved_ = 0;
    }
    body_parser_.reset();
    phase_ = Phase::kClosing;
    error_code ignored;
    socket_.cancel(ignored);
    Response response = TextResponse(status, reason);
    refusal_ = HeadText(response, false, false, response.body.size()) + response.body;
    ArmTimer(server_->options_.write_timeout);
    asio::async_write(socket_, asio::buffer(refusal_),
                      [self = shared_from_this()](const error_code& ec, size_t) {
                        if (ec) return self->Close();
                        self->GracefulClose();
                      });
  }

  // Sends FIN and discards what the client still sends for a moment, so that the
  // answer is read rather than lost to a reset caused by unread bytes.
  void GracefulClose() {
    phase_ = Phase::kClosing;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    ArmTimer(std::chrono::duration_cast<std::chrono::milliseconds>(kLingerTime));
    Drain();
  }

  void Drain() {
    drain_buffer_.resize(size_t{16} * 1024);
    socket_.async_read_some(asio::buffer(drain_buffer_),
                            [self = shared_from_this()](const error_code& ec, size_t n) {
                              if (self->phase_ != Phase::kClosing) return;
                              self->drained_ += n;
                              if (ec || self->drained_ > kLingerBytes) return self->Close();
                              self->Drain();
                            });
  }

  void Close() {
    if (phase_ == Phase::kClosed) return;
    bool handling = phase_ == Phase::kHandling;
    if (!handling) phase_ = Phase::kClosed;
    DisarmTimer();
    error_code ignored;
    socket_.close(ignored);
  }

  std::shared_ptr<Server::Impl> server_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  const uint64_t id_;
  uint64_t timer_generation_ = 0;
  Phase phase_ = Phase::kOwner;
  std::string head_;
  beast::flat_buffer body_buffer_;
  std::unique_ptr<bhttp::request_parser<bhttp::string_body>> body_parser_;
  std::shared_ptr<Request> request_;
  bool keep_alive_ = true;
  bool has_body_ = false;
  size_t reserved_ = 0;
  asio::ip::address client_;  // the key of the client's share of the budgets
  int owner_retries_ = 0;     // how often CheckOwner asked again
  std::chrono::steady_clock::time_point body_start_;
  size_t body_received_ = 0;  // body bytes received so far, counted for the rate
  std::string refusal_;
  std::string drain_buffer_;
  size_t drained_ = 0;
};

Status Server::Impl::Listen(const std::string& address) {
  auto [host, port] = TRY(SplitHostPort(address));
  auto fail = [&](std::string_view step, const error_code& ec) {
    return Fail("listen tcp " + address + ": " + std::string(step) + ": " + LowerFirst(ec.message()),
                ErrorKind::Io);
  };
  error_code ec;
  asio::ip::address ip;
  if (host.empty()) {
    ip = asio::ip::address_v4::any();
  } else if (host == "localhost") {
    ip = asio::ip::address_v4::loopback();
  } else {
    ip = asio::ip::make_address(host, ec);
    if (ec) return Fail("listen tcp " + address + ": lookup " + host + ": no such host", ErrorKind::Invalid);
  }
  tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  acceptor_.open(endpoint.protocol(), ec);
  if (ec) return fail("socket", ec);
  // SO_REUSEADDR only (never SO_REUSEPORT): a second server on the same address must
  // fail with "address already in use".
  acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  acceptor_.bind(endpoint, ec);
  if (ec) {
    acceptor_.close();
    return fail("bind", ec);
  }
  acceptor_.listen(options_.listen_backlog, ec);
  if (ec) {
    acceptor_.close();
    return fail("listen", ec);
  }
  port_ = acceptor_.local_endpoint().port();
  return Ok();
}

void Server::Impl::Accept() {
  acceptor_.async_accept([self = shared_from_this()](const error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
    if (!ec) {
      std::shared_ptr<Connection> conn;
      {
        std::lock_guard lock(self->conn_mu_);
        if (self->connections_.size() < self->options_.max_connections && !self->stopping_.load()) {
          uint64_t id = ++self->next_id_;
          conn = std::make_shared<Connection>(self, std::move(socket), id);
          self->connections_.emplace(id, conn);
        }
      }
      if (conn) conn->Start();
      // else: the socket closes as it goes out of scope.
    }
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space) {
      // Out of file descriptors: give connections a moment to end before accepting again.
      auto timer = std::make_shared<asio::steady_timer>(self->io_, std::chrono::milliseconds(50));
      timer->async_wait([self, timer](const error_code&) { self->Accept(); });
      return;
    }
    self->Accept();
  });
}

void Server::Impl::Forget(uint64_t id) {
  std::lock_guard lock(conn_mu_);
  connections_.erase(id);
}

Status Server::Impl::Serve() {
  if (stopping_.load()) return Ok();
  if (!acceptor_.is_open()) return Fail("serve: not listening", ErrorKind::Io);
  Accept();
  io_.run();
  return Ok();
}

void Server::Impl::Shutdown() {
  stopping_ = true;
  // A weak reference: when the loop no longer runs, the queued step must not keep the
  // server (and its handler) alive through the loop that the server itself owns.
  asio::post(io_, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    error_code ignored;
    self->acceptor_.close(ignored);
    std::vector<std::shared_ptr<Connection>> live;
    {
      std::lock_guard lock(self->conn_mu_);
      for (auto& [id, weak] : self->connections_) {
        if (auto conn = weak.lock()) live.push_back(std::move(conn));
      }
    }
    for (auto& conn : live) conn->OnShutdown();
  });
}

Server::Server(Handler handler, BodyLimit body_limit, const ServerOptions& options)
    : impl_(std::make_shared<Impl>(std::move(handler), std::move(body_limit), options)) {}

Server::~Server() {
  impl_->Shutdown();
  impl_->pool_.Shutdown();
}

Status Server::Listen(const std::string& address) { return impl_->Listen(address); }
int Server::Port() const { return impl_->port_; }
Status Server::Serve() { return impl_->Serve(); }
void Server::Shutdown() { impl_->Shutdown(); }
void Server::CancelRequests() { impl_->CancelRequests(); }

Result<std::pair<std::string, int>> SplitHostPort(const std::string& address) {
  auto fail = [&](std::string_view why) {
    return Fail("listen tcp " + address + ": address " + address + ": " + std::string(why),
                ErrorKind::Invalid);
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

}  // namespace orvane::http
