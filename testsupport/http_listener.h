// A scripted HTTP listener on a loopback port for probe tests and benchmarks: it accepts
// connections on 127.0.0.1, records each request line, and answers every request with
// what the test's handler returns (a raw answer head, after an optional delay). Built on
// Boost.Asio, so the same tests run on Linux and on Windows.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <functional>
#include <memory>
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
  explicit LoopbackListener(Handler handler = {}) : handler_(std::move(handler)), acceptor_(io_) {
    using boost::asio::ip::tcp;
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    port_ = acceptor_.local_endpoint().port();
    // Without a handler the port stays bound but refuses connections: a closed port
    // that no other test can take meanwhile.
    if (handler_) {
      acceptor_.listen(128);
      accept();
      thread_ = std::thread([this] { io_.run(); });
    }
  }

  ~LoopbackListener() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  using tcp = boost::asio::ip::tcp;

  // One connection: the bytes received so far, and the answer once chosen.
  struct connection {
    explicit connection(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
    tcp::socket socket;
    boost::asio::steady_timer timer;
    std::string request;
    char chunk[1024];
    Reply reply;
  };

  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      read(std::make_shared<connection>(std::move(socket)));
      accept();
    });
  }

  // Reads until the end of the request head (or of the connection), then answers.
  void read(const std::shared_ptr<connection>& conn) {
    conn->socket.async_read_some(boost::asio::buffer(conn->chunk),
                                 [this, conn](boost::system::error_code ec, size_t got) {
                                   conn->request.append(conn->chunk, got);
                                   if (!ec && conn->request.find("\r\n\r\n") == std::string::npos)
                                     return read(conn);
                                   answer(conn);
                                 });
  }

  void answer(const std::shared_ptr<connection>& conn) {
    const std::string line = conn->request.substr(0, conn->request.find("\r\n"));
    if (line.empty()) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(line);
    }
    conn->reply = handler_(line);
    conn->timer.expires_after(conn->reply.delay);
    conn->timer.async_wait([conn](boost::system::error_code ec) {
      if (ec) return;
      boost::asio::async_write(conn->socket, boost::asio::buffer(conn->reply.head),
                               [conn](boost::system::error_code, size_t) {
                                 boost::system::error_code ignored;
                                 conn->socket.shutdown(tcp::socket::shutdown_both, ignored);
                                 conn->socket.close(ignored);
                               });
    });
  }

  Handler handler_;
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;  // guarded by mu_
};

// A reply with the status line "HTTP/1.1 <status>" and an empty body.
inline LoopbackListener::Reply Answer(std::string_view status, std::string_view extra_headers = "",
                                      std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
  return {
      "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(extra_headers) + "Content-Length: 0\r\n\r\n",
      delay};
}

}  // namespace orvane::testing
