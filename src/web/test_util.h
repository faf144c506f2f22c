// Helpers for the web tests: requests built in memory, and a real server on a free
// loopback port.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "web/http_server.h"

namespace orvane::web::testing {

// A parsed request line and header, as the library hands them to handlers.
inline httplib::Request RawRequest(std::string method, std::string target,
                                   std::initializer_list<std::pair<std::string, std::string>> headers = {}) {
  httplib::Request raw;
  raw.method = std::move(method);
  raw.target = std::move(target);
  raw.path = raw.target.substr(0, raw.target.find('?'));
  for (const auto& [name, value] : headers) raw.headers.emplace(name, value);
  return raw;
}

// An HttpServer serving handler on 127.0.0.1 with a free port until destroyed.
class LoopbackServer {
 public:
  explicit LoopbackServer(RequestHandler handler, HttpServerOptions options = {})
      : server_(std::make_unique<HttpServer>(std::move(handler), options)) {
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
  HttpServer& Server() { return *server_; }
  // A client that does not follow redirects.
  std::unique_ptr<httplib::Client> Client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", Port());
    client->set_follow_location(false);
    client->set_read_timeout(10, 0);
    return client;
  }

 private:
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
};

}  // namespace orvane::web::testing
