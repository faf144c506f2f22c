// A scripted HTTP listener on a loopback port for probe tests and benchmarks: it accepts
// connections on 127.0.0.1, records each request line, and answers every request with
// what the test's handler returns (a raw answer head, after an optional delay).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

class LoopbackListener {
 public:
  struct Reply {
    std::string head;  // e.g. "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"
    std::chrono::milliseconds delay{0};
  };
  // Receives the request line ("GET /health HTTP/1.1") and returns the answer.
  using Handler = std::function<Reply(const std::string& request_line)>;

  // Listens with handler answering; without one, a bound port that refuses connections.
  explicit LoopbackListener(Handler handler = {}) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Without a handler the port stays bound but refuses connections: a closed port
    // that no other test can take meanwhile.
    if (handler_) {
      ::listen(fd_, 128);
      accept_thread_ = std::thread([this] { acceptLoop(); });
    }
  }

  ~LoopbackListener() {
    stop_ = true;
    if (accept_thread_.joinable()) accept_thread_.join();
    std::vector<std::thread> connections;
    {
      std::lock_guard<std::mutex> lock(mu_);
      connections.swap(connections_);
    }
    for (std::thread& t : connections) t.join();
    ::close(fd_);
  }

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  void acceptLoop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      std::lock_guard<std::mutex> lock(mu_);
      connections_.emplace_back([this, conn] { serve(conn); });
    }
  }

  void serve(int conn) {
    std::string request;
    char chunk[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{conn, POLLIN, 0};
      if (stop_ || ::poll(&p, 1, 20) < 0) break;
      if (p.revents == 0) continue;
      const ssize_t got = ::recv(conn, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      request.append(chunk, static_cast<size_t>(got));
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    if (!line.empty()) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(line);
      }
      const Reply reply = handler_(line);
      const auto until = std::chrono::steady_clock::now() + reply.delay;
      while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      (void)::send(conn, reply.head.data(), reply.head.size(), MSG_NOSIGNAL);
    }
    ::close(conn);
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accept_thread_;
  mutable std::mutex mu_;
  std::vector<std::thread> connections_;  // guarded by mu_
  std::vector<std::string> requests_;     // guarded by mu_
};

// A reply with the status line "HTTP/1.1 <status>" and an empty body.
inline LoopbackListener::Reply Answer(std::string_view status, std::string_view extra_headers = "",
                                      std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
  return {"HTTP/1.1 " + std::string(status) + "\r\n" + std::string(extra_headers) + "Content-Length: 0\r\n\r\n", delay};
}

}  // namespace orvane::testing
