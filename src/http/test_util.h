// Helpers for tests that talk to a real transport: a server on a free loopback port,
// a library client, and a raw TCP connection for clients that misbehave.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/net.h"

// The test clients send bodies that the server may refuse and close the connection on
// before it has read them; such a send must fail with EPIPE, not end the whole test
// program with SIGPIPE (the client library sends without MSG_NOSIGNAL by default).
#define CPPHTTPLIB_SEND_FLAGS ::orvane::platform::SendFlagsWithoutSignal()
#include <httplib.h>
// On Windows the library brings in <windows.h>, whose macro would turn every later
// SearchPath (a fake program's member among them) into SearchPathW.
#undef SearchPath

#include "http/server.h"

namespace orvane::http::testing {

// A Server serving handler on 127.0.0.1 with a free port until destroyed.
class LoopbackServer {
 public:
  explicit LoopbackServer(Handler handler, BodyLimit limit = nullptr, ServerOptions options = {})
      : server_(std::make_unique<Server>(
            std::move(handler), limit ? std::move(limit) : BodyLimit([](std::string_view, std::string_view) {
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

  explicit RawConnection(int port)
      : connection_(platform::TcpConnection::Connect(platform::LoopbackAddress::IPv4, port,
                                                     Clock::now() + std::chrono::seconds(10), nullptr)) {}

  bool Connected() const { return connection_.has_value(); }
  bool Send(std::string_view data) {
    return connection_ &&
           connection_->SendAll(data, Clock::now() + std::chrono::seconds(10), Context::Background());
  }
  // Everything the server sends until it closes the connection or the wait ends.
  std::string ReadUntilClosed(std::chrono::milliseconds wait, bool* closed = nullptr) {
    std::string out;
    const auto deadline = Clock::now() + wait;
    while (connection_ && Clock::now() < deadline && connection_->WaitReadable(deadline)) {
      char buf[4096];
      const std::optional<size_t> n = connection_->Receive(buf, sizeof buf, deadline, Context::Background());
      if (!n || *n == 0) {
        if (closed) *closed = true;
        return out;
      }
      out.append(buf, *n);
    }
    if (closed) *closed = false;
    return out;
  }
  // True while the server has neither sent anything nor closed the connection.
  bool StillOpenAndQuiet() { return connection_ && !connection_->WaitReadable(Clock::now()); }

 private:
  std::optional<platform::TcpConnection> connection_;
};

}  // namespace orvane::http::testing
