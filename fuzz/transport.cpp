// The transport as a client meets it: each input is sent over a fresh loopback
// connection to a real Server, which reads heads, bodies (by length or chunked) and
// pipelined requests with its own limits. The handler checks what reaches it; the
// answers read back must be well-formed and end the connection after a refusal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/strings.h"
#include "check.h"
#include "http/server.h"
#include "http/url.h"

namespace {

using namespace orvane;

// Small limits, so that inputs reach them: no body for GET, 64 bytes under /s, 1024
// elsewhere.
size_t Limit(std::string_view method, std::string_view path) {
  if (method == "GET" || method == "HEAD") return 0;
  return path.starts_with("/s") ? 64 : 1024;
}

std::atomic<int> handled{0};

void CheckRequest(const http::Request& req) {
  FUZZ_CHECK(!req.method.empty(), "empty method");
  FUZZ_CHECK(req.target.starts_with('/'), "target not in origin form");
  FUZZ_CHECK(req.path.starts_with('/'), "path without its slash");
  auto path = http::Unescape(std::string_view(req.target).substr(0, req.target.find('?')), false);
  FUZZ_CHECK(path && *path == req.path, "path is not the decoded target");
  FUZZ_CHECK(req.body.size() <= Limit(req.method, req.path), "a body over its route's limit");
  bool chunked = req.headers.Has("Transfer-Encoding");
  FUZZ_CHECK(!(chunked && req.headers.Has("Content-Length")), "length and chunked together");
  if (req.headers.Has("Content-Length")) {
    FUZZ_CHECK(req.headers.Get("Content-Length") == std::to_string(req.body.size()) ||
                   std::stoull(req.headers.Get("Content-Length")) == req.body.size(),
               "body is not as long as its Content-Length");
  } else if (!chunked) {
    FUZZ_CHECK(req.body.empty(), "a body without a length or chunks");
  }
  for (const auto& [name, value] : req.headers.Fields()) {
    FUZZ_CHECK(name.find_first_of(std::string_view("\r\n\0: ", 5)) == std::string::npos, "bad header name");
    FUZZ_CHECK(value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos, "bad header value");
  }
}

http::Response Handle(http::Request& req) {
  CheckRequest(req);
  ++handled;
  http::Response res;
  res.headers.Add("X-Method", req.method);
  if (req.path == "/stream") {
    size_t n = req.body.size();
    res.stream = [n](http::BodyWriter& w) -> Status {
      TRY(w.Write(std::string(n + 1, 'x')));
      return w.Write("end");
    };
  } else {
    res.body = "got " + std::to_string(req.body.size());
  }
  return res;
}

struct Fixture {
  std::unique_ptr<http::Server> server;
  int port = 0;

  Fixture() {
    http::ServerOptions options;
    options.head_timeout = std::chrono::milliseconds(2000);
    options.body_timeout = std::chrono::milliseconds(2000);
    options.max_head_bytes = 2048;
    options.min_workers = 2;
    options.max_workers = 4;
    options.answer_on_event_loop = [](std::string_view, std::string_view path) { return path == "/static"; };
    server = std::make_unique<http::Server>(&Handle, &Limit, options);
    auto listened = server->Listen("127.0.0.1:0");
    FUZZ_CHECK(listened.has_value(), "listen");
    port = server->Port();
    std::thread([s = server.get()] { (void)s->Serve(); }).detach();
  }
};

// Sends input, half-closes, and reads the answers until the server ends the connection.
std::string Exchange(int port, std::string_view input) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(fd >= 0, "socket");
  // The client half-closes first, so each connection leaves a TIME_WAIT entry for a
  // minute; spreading the connections over the source addresses 127.0.0.2 to
  // 127.0.0.254 keeps a million of them from using up the ephemeral ports of one.
  static unsigned next_source = 0;
  int no_port = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &no_port, sizeof no_port);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + (next_source++ % 253));
  FUZZ_CHECK(::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0, "bind source address");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // libFuzzer's timer signal interrupts system calls now and then: every call below
  // goes on after EINTR (an interrupted connect finishes in the background).
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    FUZZ_CHECK(errno == EINTR, "connect");
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, 60000) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    FUZZ_CHECK(error == 0, "connect");
  }
  std::string answers;
  char buf[16384];
  size_t sent = 0;
  bool write_open = true;
  while (true) {
    pollfd p{fd, static_cast<short>(POLLIN | (write_open ? POLLOUT : 0)), 0};
    // Every wait of the server is bounded by its own limits of 2 seconds; the bound
    // here is generous so that a loaded machine does not pass for a hang.
    int ready = ::poll(&p, 1, 60000);
    if (ready < 0 && errno == EINTR) continue;
    FUZZ_CHECK(ready > 0, "the server neither answered nor closed within 60 s");
    if (write_open && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
      if (sent < input.size()) {
        ssize_t n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent += static_cast<size_t>(n);
        if (n < 0 && errno != EINTR && errno != EAGAIN) write_open = false;
      }
      if (write_open && sent == input.size()) {
        ::shutdown(fd, SHUT_WR);
        write_open = false;
      }
    }
    if (p.revents & (POLLIN | POLLERR | POLLHUP)) {
      ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      answers.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return answers;
}

// Walks the answers: each one a status line, header fields and a body framed by its
// own Content-Length or chunks; nothing after an answer that closes the connection.
// Returns how many answers came from the handler.
int CheckAnswers(std::string_view out) {
  int from_handler = 0;
  bool closed = false;
  while (!out.empty()) {
    FUZZ_CHECK(!closed, "bytes after an answer that closed the connection");
    FUZZ_CHECK(out.starts_with("HTTP/1.1 ") && out.size() > 12, "no status line");
    int status = std::stoi(std::string(out.substr(9, 3)));
    size_t head_end = out.find("\r\n\r\n");
    FUZZ_CHECK(head_end != std::string_view::npos, "answer head without its end");
    std::string_view head = out.substr(0, head_end);
    out.remove_prefix(head_end + 4);
    if (status == 100) continue;
    bool chunked = false, head_only = false;
    size_t length = 0;
    for (std::string_view line : Split(head, "\r\n")) {
      if (line.starts_with("Content-Length: ")) length = std::stoul(std::string(line.substr(16)));
      if (line == "Transfer-Encoding: chunked") chunked = true;
      if (line == "Connection: close") closed = true;
      if (line == "X-Method: HEAD") head_only = true;
      if (line.starts_with("X-Method: ")) ++from_handler;
    }
    bool transport_refusal = head.find("X-Method: ") == std::string_view::npos;
    if (transport_refusal) {
      FUZZ_CHECK(status >= 400 && status != 404 && status != 500, "a refusal with an unexpected status");
      FUZZ_CHECK(closed, "a refusal that keeps the connection");
    } else {
      FUZZ_CHECK(status == 200, "a handled request with another status");
    }
    if (head_only) continue;
    if (!chunked) {
      FUZZ_CHECK(length <= out.size(), "answer body shorter than its length");
      out.remove_prefix(length);
      continue;
    }
    while (true) {
      size_t eol = out.find("\r\n");
      FUZZ_CHECK(eol != std::string_view::npos, "chunk without its size line");
      size_t n = std::stoul(std::string(out.substr(0, eol)), nullptr, 16);
      out.remove_prefix(eol + 2);
      FUZZ_CHECK(out.size() >= n + 2, "chunk shorter than its size");
      out.remove_prefix(n + 2);
      if (n == 0) break;
    }
  }
  return from_handler;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static Fixture fixture;
  std::string_view input = fuzz::AsText(data, size);
  handled = 0;
  std::string answers = Exchange(fixture.port, input);
  int from_handler = CheckAnswers(answers);
  FUZZ_CHECK(from_handler == handled.load(), "a handled request without its answer");
  return 0;
}
