/*
 * Runs the HTTP server on loopback sockets and checks what clients see: form parsing, body limits,
 * time limits, shutdown and listen errors. Well-behaved requests go through the httplib client,
 * while RawConnection sends bytes such a client would not, such as unfinished headers or a body
 * shorter than declared. Most tests let LoopbackServer run the server. The shutdown tests own an
 * HttpServer themselves, because they decide when Listen, Serve and Shutdown happen.
 */
#include "web/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "web/response.h"
#include "web/test_util.h"

namespace orvane::web {
namespace {

using testing::LoopbackServer;
using Clock = std::chrono::steady_clock;

// A raw TCP connection to the server, for clients that misbehave.
class RawConnection {
 public:
  // A failed connect is only recorded here; a test that depends on the connection checks
  // Connected() itself.
  explicit RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { close(fd_); }
  bool Connected() const { return connected_; }
  // MSG_NOSIGNAL turns a write to a connection the server has already closed into a false result;
  // otherwise SIGPIPE would end the whole test process. A partial send counts as a failure too.
  bool Send(std::string_view data) { return send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == ssize_t(data.size()); }
  // Everything the server sends until it closes the connection or the wait ends.
  std::string ReadUntilClosed(std::chrono::milliseconds wait, bool* closed = nullptr) {
    std::string out;
    auto deadline = Clock::now() + wait;
    for (;;) {
      // The time left is worked out again each round, so a server that trickles data cannot
      // stretch the wait past the deadline.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      // An orderly end (0) and an error such as a reset (-1) both count as closed.
      if (n <= 0) {
        if (closed) *closed = true;
        return out;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    if (closed) *closed = false;
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Echoes what the server parsed, so that a test can compare one string. ParseForm is called
// explicitly only for a POST with X-Parse: 1, which makes its error visible as a 400; the other
// requests rely on FormValue alone.
RequestHandler EchoHandler() {
  return [](Request& request, httplib::Response& res) {
    if (request.Method() == "POST" && request.Header("X-Parse") == "1") {
      auto parsed = request.ParseForm();
      if (!parsed) return WriteText(res, 400, parsed.error().Message());
    }
    std::string name = request.FormValue("name");
    WriteText(res, 200, request.Method() + " " + request.Path() + " name=" + name + " size=" +
                            std::to_string(request.FormValue("big").size()));
  };
}

TEST(HttpServerTest, HandsRequestsWithQueryAndFormToTheHandler) {
  LoopbackServer server(EchoHandler());
  auto client = server.Client();
  auto got = client->Get("/x/y?name=query%20value");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "GET /x/y name=query value size=0\n");
  EXPECT_EQ(got->get_header_value("Content-Type"), "text/plain; charset=utf-8");

  // The name is given in both the query and the body: the body's value must win, and its "+" must
  // decode to a space.
  auto posted = client->Post("/form?name=from-query", "name=from+body", "application/x-www-form-urlencoded");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body, "POST /form name=from body size=0\n");
}

TEST(HttpServerTest, ReadsUrlEncodedBodiesFarBeyondTheLibraryDefault) {
  LoopbackServer server(EchoHandler());
  auto client = server.Client();
  std::string big(2 * 1024 * 1024, 'x');
  auto posted = client->Post("/save", "name=editor&big=" + big, "application/x-www-form-urlencoded");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 200);
  EXPECT_EQ(posted->body, "POST /save name=editor size=2097152\n");
}

TEST(HttpServerTest, RefusesFormBodiesOverTenMiBWithoutReadingThem) {
  LoopbackServer server(EchoHandler());
  RawConnection conn(server.Port());
  ASSERT_TRUE(conn.Connected());
  // Declares 10485761 bytes, one more than 10 MiB, but sends only the six of "name=x". A server
  // that waited for the rest would be held until its read timeout, 10 s by default, so an answer
  // within the 5 s below shows that the declared length alone decided.
  std::string header = "POST /f HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Parse: 1\r\n"
                       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                       std::to_string((10 << 20) + 1) + "\r\n\r\nname=x";
  ASSERT_TRUE(conn.Send(header));
  bool closed = false;
  std::string answer = conn.ReadUntilClosed(std::chrono::seconds(5), &closed);
  EXPECT_NE(answer.find("400 Bad Request"), std::string::npos) << answer;
  EXPECT_NE(answer.find("http: POST too large"), std::string::npos) << answer;
  // Dispatch adds this header because the refused body was left unread.
  EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
  EXPECT_TRUE(closed);
}

TEST(HttpServerTest, ParsesMultipartFieldsAndKeepsFilesWithinTheLimit) {
  LoopbackServer server([](Request& request, httplib::Response& res) {
    // The file limit of 8 cuts the 16-byte upload to "01234567" and sets truncated; it does not
    // make parsing fail.
    auto parsed = request.ParseMultipartForm({.max_body_bytes = 1 << 20, .max_field_bytes = 1024, .max_file_bytes = 8});
    if (!parsed) return WriteText(res, 400, parsed.error().Message());
    const UploadedFile* file = request.File("backup");
    // A failed ASSERT here leaves only the handler; the test body still goes on to its own checks.
    ASSERT_NE(file, nullptr);
    WriteText(res, 200, request.FormValue("mode") + " " + file->filename + " " + file->data +
                            (file->truncated ? " truncated" : ""));
  });
  auto client = server.Client();
  // An item with an empty filename is sent as an ordinary field, one with a filename as a file.
  httplib::MultipartFormDataItems items = {
      {"mode", "preview", "", ""},
      {"backup", "0123456789abcdef", "backup.json", "application/json"},
  };
  auto posted = client->Post("/operations/backup/import", items);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body, "preview backup.json 01234567 truncated\n");
}

TEST(HttpServerTest, IdleAndSlowClientsDoNotStarveOtherRequests) {
  HttpServerOptions options;
  options.min_workers = 2;  // the pool has to grow past the idle connections
  LoopbackServer server(EchoHandler(), options);
  // Holds the 40 connections open until the test ends; destroying one would close its socket and
  // free its worker.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server.Port()));  // sends nothing
    auto slow = std::make_unique<RawConnection>(server.Port());
    slow->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // header never finished
    idle.push_back(std::move(slow));
  }
  auto start = Clock::now();
  auto client = server.Client();
  auto got = client->Get("/");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  // One second is well under the default 5 s header timeout, so the answer cannot be owed to
  // stalled connections having expired.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

TEST(HttpServerTest, ClosesConnectionsWhoseHeaderDoesNotArriveInTime) {
  HttpServerOptions options;
  options.header_timeout = std::chrono::milliseconds(600);
  LoopbackServer server(EchoHandler(), options);
  RawConnection conn(server.Port());
  ASSERT_TRUE(conn.Connected());
  auto start = Clock::now();
  // One header byte every 100 ms keeps every single read short, but not the header.
  std::string header = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  ASSERT_TRUE(conn.Send(header));
  bool closed = false;
  for (int i = 0; i < 30 && !closed; ++i) {
    conn.Send("a");
    // Serves as the 100 ms pause between bytes and also notices when the server closes.
    conn.ReadUntilClosed(std::chrono::milliseconds(100), &closed);
  }
  EXPECT_TRUE(closed);
  // Leaves slack above the 600 ms limit, yet stays below the roughly 3 s that all 30 rounds would
  // take if the server never closed.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
}

TEST(HttpServerTest, ShutdownEndsIdleKeptAliveConnectionsAtOnce) {
  HttpServerOptions options;
  // Far longer than the 2 s allowed below, so the idle timeout cannot be what ends the connection.
  options.idle_timeout = std::chrono::seconds(30);
  auto server = std::make_unique<HttpServer>(EchoHandler(), options);
  ASSERT_TRUE(server->Listen("127.0.0.1:0").has_value());
  std::thread serving([&] { EXPECT_TRUE(server->Serve().has_value()); });
  RawConnection conn(server->Port());
  ASSERT_TRUE(conn.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // The connection is kept alive, so this normally waits the full 500 ms, by which time the worker
  // is waiting for a next request.
  std::string answer = conn.ReadUntilClosed(std::chrono::milliseconds(500));
  EXPECT_NE(answer.find("200 OK"), std::string::npos);
  auto start = Clock::now();
  server->Shutdown();
  // Serve returns only after its connections are finished, so the join measures how soon the idle
  // one was ended.
  serving.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST(HttpServerTest, ShutdownLetsRequestsInProgressFinish) {
  std::atomic<bool> entered{false};
  auto server = std::make_unique<HttpServer>([&](Request&, httplib::Response& res) {
    // Set before the sleep, so the test can call Shutdown while this request is still being
    // answered.
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    WriteText(res, 200, "done");
  });
  ASSERT_TRUE(server->Listen("127.0.0.1:0").has_value());
  std::thread serving([&] { EXPECT_TRUE(server->Serve().has_value()); });
  std::string body;
  std::thread asking([&] {
    httplib::Client client("127.0.0.1", server->Port());
    auto got = client.Get("/slow");
    if (got) body = got->body;
  });
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server->Shutdown();
  // Joining the client thread first makes it safe to read body below.
  asking.join();
  serving.join();
  EXPECT_EQ(body, "done\n");
}

// Shutdown sets the stopping flag and closes the listening socket, so Serve returns success
// without accepting. Both run on this thread: a Serve that blocked would hang the test.
TEST(HttpServerTest, ShutdownBeforeServingMakesServeReturn) {
  HttpServer server(EchoHandler());
  ASSERT_TRUE(server.Listen("127.0.0.1:0").has_value());
  server.Shutdown();
  EXPECT_TRUE(server.Serve().has_value());
}

TEST(HttpServerTest, LongPathsAreRoutedLikeAnyOther) {
  LoopbackServer server(EchoHandler());
  auto client = server.Client();
  // The path is 8001 characters long and has to match the ".*" pattern that the server registers
  // for its handler.
  std::string path = "/" + std::string(8000, 'a');
  auto got = client->Get(path);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
}

TEST(HttpServerTest, UnreadBodyEndsTheConnectionAfterTheAnswer) {
  LoopbackServer server([](Request&, httplib::Response& res) { WriteText(res, 405, "method not allowed"); });
  RawConnection conn(server.Port());
  // The body is exactly the 11 declared bytes and looks like the start of a request line. The
  // handler never reads it, so on a reused connection it would be parsed as the next request.
  ASSERT_TRUE(conn.Send("POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: 11\r\n\r\nGET / HTTP/"));
  bool closed = false;
  std::string answer = conn.ReadUntilClosed(std::chrono::seconds(3), &closed);
  EXPECT_NE(answer.find("405 Method Not Allowed"), std::string::npos) << answer;
  // Searching from offset 10 skips the "HTTP/1.1" of the first status line; another match would
  // mean a second answer.
  EXPECT_EQ(answer.find("HTTP/1.1", 10), std::string::npos) << "the body was read as a request: " << answer;
  EXPECT_TRUE(closed);
}

}  // namespace

// Relies on AllowAddressReuse setting only SO_REUSEADDR; with SO_REUSEPORT on both sockets the
// second bind could succeed. The expected text is lower case because LowerFirst changes the
// system's message.
TEST(HttpServerListenTest, BusyAddressFailsWithTheBindError) {
  testing::LoopbackServer first(EchoHandler());
  HttpServer second(EchoHandler());
  auto listened = second.Listen(first.Address());
  ASSERT_FALSE(listened.has_value());
  EXPECT_EQ(listened.error().Message(), "listen tcp " + first.Address() + ": bind: address already in use");
}

// Both addresses are refused by SplitHostPort before a socket is bound, so one server can be used
// for both. A service name such as "http" is not looked up; the port must be a number.
TEST(HttpServerListenTest, MalformedAddressesFail) {
  HttpServer server(EchoHandler());
  EXPECT_EQ(server.Listen("127.0.0.1").error().Message(),
            "listen tcp 127.0.0.1: address 127.0.0.1: missing port in address");
  EXPECT_EQ(server.Listen("127.0.0.1:http").error().Message(),
            "listen tcp 127.0.0.1:http: address 127.0.0.1:http: invalid port");
}

}  // namespace orvane::web
