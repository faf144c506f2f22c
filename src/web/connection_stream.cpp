/*
 * Reads from the socket go through a fixed buffer, so bytes of a following request may already be
 * held here when the current one ends. BeginRequest arms the header deadline, WaitReadable applies
 * it, and NoteConsumed lifts it once the blank line ending the header has been handed out. Calling
 * BeginRequest before each request is what keeps this state correct. Writes are unbuffered and
 * share only the descriptor and the timeouts.
 */
#include "web/connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane::web {

namespace {

int ToPollTimeout(std::chrono::steady_clock::duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  if (ms < 0) return 0;
  // The added millisecond makes up for truncation: 0.4 ms left becomes 1, not 0, so poll sleeps
  // instead of spinning. The cap keeps the value within int.
  return ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms) + 1;
}

// For any other address family, ip becomes empty and port keeps its value.
void AddressOf(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(int fd, int stop_fd, ConnectionTimeouts timeouts)
    : fd_(fd), stop_fd_(stop_fd), timeouts_(timeouts) {}

void ConnectionStream::BeginRequest() {
  in_header_ = true;
  header_end_match_ = 0;
  // Bytes left over from the previous read already belong to this request, so it counts as started
  // and shutdown won't cut it off.
  request_started_ = buffer_begin_ < buffer_end_;
  header_deadline_ = Clock::now() + timeouts_.header;
}

bool ConnectionStream::WaitForNextRequest() {
  if (buffer_begin_ < buffer_end_) return true;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    int n = poll(fds, 2, ToPollTimeout(timeouts_.idle));
    if (n < 0 && errno == EINTR) continue;
    // Shutdown wins even when the client's data arrived in the same poll.
    if (n <= 0 || fds[1].revents != 0) return false;
    return (fds[0].revents & POLLIN) != 0;
  }
}

bool ConnectionStream::WaitReadable() const {
  if (buffer_begin_ < buffer_end_) return true;
  for (;;) {
    auto limit = std::chrono::steady_clock::duration(timeouts_.read);
    if (in_header_) {
      // Recomputed on every pass, so neither interrupted polls nor a trickle of bytes extend the
      // deadline: with a 5 s read limit and 2 s left, the wait is 2 s.
      auto left = header_deadline_ - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      limit = std::min(limit, left);
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    // At shutdown a connection that has not begun a request is given up; one that
    // has is allowed to finish it.
    int count = request_started_ ? 1 : 2;
    int n = poll(fds, count, ToPollTimeout(limit));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (count == 2 && fds[1].revents != 0) return false;
    // Hang-up and error events count as readable too; the following recv reports them.
    return fds[0].revents != 0;
  }
}

bool ConnectionStream::is_readable() const { return WaitReadable(); }

bool ConnectionStream::is_writable() const {
  pollfd fd = {fd_, POLLOUT, 0};
  for (;;) {
    int n = poll(&fd, 1, ToPollTimeout(timeouts_.write));
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (fd.revents & POLLOUT) != 0;
  }
}

void ConnectionStream::NoteConsumed(const char* data, size_t size) {
  if (!in_header_) return;
  static constexpr char kEnd[] = "\r\n\r\n";
  for (size_t i = 0; i < size; ++i) {
    char c = data[i];
    if (c == kEnd[header_end_match_]) {
      if (++header_end_match_ == 4) {
        in_header_ = false;
        return;
      }
    } else {
      // A mismatched '\r' may itself start the terminator: in "\r\r\n\r\n" the second '\r' sets
      // the match back to 1, and the rest completes it.
      header_end_match_ = c == '\r' ? 1 : 0;
    }
  }
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (buffer_begin_ == buffer_end_) {
    if (!WaitReadable()) return -1;
    ssize_t n;
    do {
      n = recv(fd_, buffer_, sizeof buffer_, 0);
    } while (n < 0 && errno == EINTR);
    // 0 means the client closed its side; a timeout has already returned -1 above.
    if (n <= 0) return n;
    buffer_begin_ = 0;
    buffer_end_ = static_cast<size_t>(n);
    request_started_ = true;
  }
  size_t count = std::min(size, buffer_end_ - buffer_begin_);
  std::memcpy(ptr, buffer_ + buffer_begin_, count);
  // Counts only bytes handed to the caller, so the match carries over when the terminator is split
  // between reads.
  NoteConsumed(ptr, count);
  buffer_begin_ += count;
  return static_cast<ssize_t>(count);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    if (!is_writable()) return -1;
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. A partial send
    // loops, and each wait gets the full write limit again.
    ssize_t n = send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    sent += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  // On failure, ip and port stay as the caller set them.
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) AddressOf(addr, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) AddressOf(addr, ip, port);
}

}  // namespace orvane::web
