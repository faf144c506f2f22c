// One client connection as the HTTP library's byte stream, with the time limits the
// server applies: the header of each request must arrive within a fixed time, every
// later read and write waits at most its own limit, and an idle connection between
// requests is given up after the keep-alive limit or at shutdown.
#pragma once

#include <chrono>
#include <string>

#include <httplib.h>

namespace orvane::web {

struct ConnectionTimeouts {
  std::chrono::milliseconds header;  // from the start of a request to the end of its header
  std::chrono::milliseconds read;    // longest wait for more body bytes
  std::chrono::milliseconds write;   // longest wait until the client takes more bytes
  std::chrono::milliseconds idle;    // longest wait for the next request on a kept connection
};

class ConnectionStream : public httplib::Stream {
 public:
  // fd is the connected socket (owned by the caller); stop_fd becomes readable when
  // the server shuts down.
  ConnectionStream(int fd, int stop_fd, ConnectionTimeouts timeouts);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

  // Marks the start of a request: its header must be complete within the header limit.
  void BeginRequest();
  // Waits for the first byte of another request; false after the idle limit, when
  // the client closed the connection, or at shutdown.
  bool WaitForNextRequest();

 private:
  using Clock = std::chrono::steady_clock;
  // Waits until the socket is readable; false on timeout, error, or shutdown before
  // any byte of the current request arrived.
  bool WaitReadable() const;
  void NoteConsumed(const char* data, size_t size);

  const int fd_;
  const int stop_fd_;
  const ConnectionTimeouts timeouts_;
  char buffer_[4096];
  size_t buffer_begin_ = 0;
  size_t buffer_end_ = 0;
  bool in_header_ = false;
  bool request_started_ = false;  // a byte of the current request has arrived
  int header_end_match_ = 0;      // how much of "\r\n\r\n" the consumed bytes end with
  Clock::time_point header_deadline_{};
};

}  // namespace orvane::web
