// Helpers for tests that talk to a real transport: a server on a free loopback port,
// a library client, and a raw TCP connection for clients that misbehave.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

// The test clients send bodies that the server may refuse and close the connection on
// before it has read them; such a send must fail with EPIPE, not end the whole test
// program with SIGPIPE (the client library sends without MSG_NOSIGNAL by default).
#define CPPHTTPLIB_SEND_FLAGS MSG_NOSIGNAL
#include <httplib.h>

#include "http/server.h"

namespace orvane::http::testing {

// A Server serving handler on 127.0.0.1 with a free port until destroyed.
class LoopbackServer {
 public:
  explicit LoopbackServer(Handler handler, BodyLimit limit = nullptr, ServerOptions options = {})
      : server_(std::make_unique<Server>(std::move(handler),
                                         limit ? std::move(limit)
                                               : BodyLimit([](std::string_view, std::string_view) {
                                                   return size_t{10} << 20;
                                                 }),
                                         options)) {
    auto listened = server_->Listen("127.0.0.1:0");
    EXPECT_TRUE(listened.has_value()) << listened.error().Message();
    thread_ = std::thread([this] { (void)server_->Serve(); });
  }
  ~LoopbackServer() {
    server_->Shutdown();
    thread_.join();
  }

  int Port() const { return server_->Port(); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(Port()); }
  Server& Transport() { return *server_; }
  // A client that does not follow redirects.
  std::unique_ptr<httplib::Client> Client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", Port());
    client->set_follow_location(false);
    client->set_read_timeout(10, 0);
    return client;
  }

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

// A raw TCP connection to a loopback port.
class RawConnection {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return connected_; }
  bool Send(std::string_view data) {
    return send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }
  // Everything the server sends until it closes the connection or the wait ends.
  std::string ReadUntilClosed(std::chrono::milliseconds wait, bool* closed = nullptr) {
    std::string out;
    auto deadline = Clock::now() + wait;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        if (closed) *closed = true;
        return out;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    if (closed) *closed = false;
    return out;
  }
  // True while the server has neither sent anything nor closed the connection.
  bool StillOpenAndQuiet() {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace orvane::http::testing
