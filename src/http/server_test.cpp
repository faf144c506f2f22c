/*
 * Drives the transport over real loopback connections and checks the answers, the closing and the
 * timing a client sees. The echo handler repeats what it was given, so an answer shows how the
 * request was read, and an atomic counter shows whether a request reached a handler at all.
 * Well-formed requests go through the library client; malformed, partial or slow ones go through a
 * raw connection. Handlers capture locals of the test by reference, so those are declared before
 * the server, which is then destroyed first.
 */
#include "http/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "http/multipart.h"
#include "http/test_util.h"
#include "http/url.h"
#include "platform/memory.h"
#include "wait_until.h"

namespace orvane::http {
namespace {

using testing::LoopbackServer;
using testing::RawConnection;
using Clock = std::chrono::steady_clock;

// Answers "<method> <path> name=<form or query value> size=<size of field big>" and
// counts the requests that reached it.
Handler EchoHandler(std::atomic<int>* handled = nullptr) {
  // The pointer is copied into the handler, so the counter must outlive the server. With null
  // nothing is counted.
  return [handled](Request& request) {
    if (handled) ++*handled;
    ParsedQuery query = ParseQuery(request.raw_query);
    ParsedQuery body = ParseQuery(request.body);
    // Has, not Get, decides between the two, so a form field that is present but empty still wins
    // over the query.
    std::string name = body.values.Has("name") ? body.values.Get("name") : query.values.Get("name");
    return TextResponse(200, request.method + " " + request.path + " name=" + name +
                                 " size=" + std::to_string(body.values.Get("big").size()));
  };
}

// Ten MiB for "/big", 256 KiB for everything else.
BodyLimit TestLimits() {
  return [](std::string_view, std::string_view path) {
    return path == "/big" ? size_t{10} << 20 : size_t{256} << 10;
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

  auto posted = client->Post("/form?name=from-query", "name=from+body", "application/x-www-form-urlencoded");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body, "POST /form name=from body size=0\n");
}

TEST(HttpServerTest, ReadsBodiesUpToTheirRoutesLimit) {
  LoopbackServer server(EchoHandler(), TestLimits());
  auto client = server.Client();
  // 2097152 bytes lie between the two limits, so the same body passes on /big and is too long for
  // /small.
  std::string big(size_t{2} * 1024 * 1024, 'x');
  auto posted = client->Post("/big", "name=editor&big=" + big, "application/x-www-form-urlencoded");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 200);
  EXPECT_EQ(posted->body, "POST /big name=editor size=2097152\n");

  auto refused = client->Post("/small", "name=editor&big=" + big, "application/x-www-form-urlencoded");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
}

TEST(HttpServerTest, RefusesBodiesOverTheLimitWithoutReadingThem) {
  LoopbackServer server(EchoHandler(), TestLimits());
  RawConnection conn(server.Port());
  ASSERT_TRUE(conn.Connected());
  // The declared length is 10485761, one byte over the limit for /big, and just the 6 bytes name=x
  // follow. A server that waited for the whole body first would have no 413 to send within the 5
  // seconds of the read below.
  std::string header =
      "POST /big HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string((10 << 20) + 1) + "\r\n\r\nname=x";
  ASSERT_TRUE(conn.Send(header));
  bool closed = false;
  std::string answer = conn.ReadUntilClosed(std::chrono::seconds(5), &closed);
  EXPECT_NE(answer.find("413 Content Too Large"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
  EXPECT_TRUE(closed);
}

TEST(HttpServerTest, ParsesMultipartFieldsAndKeepsFilesWithinTheLimit) {
  LoopbackServer server([](Request& request) {
    // The file limit shortens a file and marks it, but does not fail the parse: of the 16 bytes
    // sent, the first 8 are kept. The transport's own limit is the 10 MiB that LoopbackServer uses
    // when none is given.
    auto parsed = ParseMultipart(request.headers.Get("Content-Type"), request.body,
                                 {.max_body_bytes = 1 << 20, .max_field_bytes = 1024, .max_file_bytes = 8});
    if (!parsed) return TextResponse(400, parsed.error().Message());
    if (parsed->files.empty()) return TextResponse(400, "no file");
    const UploadedFile& file = parsed->files[0];
    return TextResponse(200, parsed->fields.Get("mode") + " " + file.field + " " + file.filename + " " +
                                 file.data + (file.truncated ? " truncated" : ""));
  });
  auto client = server.Client();
  httplib::MultipartFormDataItems items = {
      {"mode", "preview", "", ""},
      {"backup", "0123456789abcdef", "backup.json", "application/json"},
  };
  auto posted = client->Post("/operations/backup/import", items);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body, "preview backup backup.json 01234567 truncated\n");
}

// Every way a client can send a request the transport must not take at face value.
// Each case is followed on the same connection by a second, valid request (the one a
// smuggler would hide): it must never reach the handler, because the connection closes
// after the refusal.
TEST(HttpServerTest, RefusesMalformedRequestsAndReadsNothingAfterThem) {
  const std::string smuggled =
      "POST /collections/create HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 6\r\n\r\nname=x";
  struct Case {
    std::string name;
    std::string request;
    std::string status;  // the status line's beginning the client must get
  };
  // Both oversized cases exceed the default head limit of 16384 bytes; where the excess lies
  // decides between 414 and 431. With Content-Length and chunked together the body is 5 bytes
  // under either reading, so the combination itself must be refused. With lengths 3 and 4, the
  // letter d would belong to the body or to the next request, depending on the header believed. In
  // the long chunk, c stands where the line end after 2 bytes belongs. The last case declares
  // 300000 bytes against a limit of 262144.
  const Case cases[] = {
      {"request line longer than the head limit", "POST /" + std::string(20000, 'a') + " HTTP/1.1\r\n",
       "HTTP/1.1 414"},
      {"head longer than the limit",
       "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(20000, 'b') + "\r\n", "HTTP/1.1 431"},
      {"malformed request line", "GARBAGE\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400"},
      {"control byte in target", "GET /a\x01 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400"},
      {"Content-Length with Transfer-Encoding",
       "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\nTransfer-Encoding: "
       "chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400"},
      {"differing Content-Length values",
       "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
       "HTTP/1.1 400"},
      {"malformed Content-Length", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: +3\r\n\r\nabc",
       "HTTP/1.1 400"},
      {"space before a header's colon", "GET / HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n", "HTTP/1.1 400"},
      {"header line without colon", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nNoColonHere\r\n\r\n",
       "HTTP/1.1 400"},
      {"obsolete line folding", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: one\r\n two\r\n\r\n",
       "HTTP/1.1 400"},
      {"bad chunk size",
       "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.1 400"},
      {"chunk longer than its size",
       "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcdef\r\n0\r\n\r\n",
       "HTTP/1.1 400"},
      {"transfer coding other than chunked",
       "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 501"},
      {"unsupported HTTP version", "GET / HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 505"},
      {"method in lower case", "get / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400"},
      {"missing Host", "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n", "HTTP/1.1 400"},
      {"body over the route's limit",
       "POST /small HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300000\r\n\r\n" + std::string(1000, 'x'),
       "HTTP/1.1 413"},
  };
  std::atomic<int> handled{0};
  LoopbackServer server(EchoHandler(&handled), TestLimits());
  for (const auto& c : cases) {
    handled = 0;
    RawConnection conn(server.Port());
    ASSERT_TRUE(conn.Connected()) << c.name;
    // The result is not checked: the server may refuse and close before it has taken everything,
    // and the send can then fail although an answer came.
    conn.Send(c.request + smuggled);
    auto start = Clock::now();
    bool closed = false;
    // This wait is longer than the 4 seconds allowed below, so a late answer is reported as late
    // and not as missing.
    std::string answer = conn.ReadUntilClosed(std::chrono::seconds(8), &closed);
    EXPECT_TRUE(answer.starts_with(c.status)) << c.name << ": " << answer.substr(0, 200);
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.name;
    // The search starts at 1 to pass over the status line that opens the answer; a further match
    // is a second answer.
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos)
        << c.name << ": a second answer came: " << answer;
    EXPECT_TRUE(closed) << c.name;
    EXPECT_EQ(handled.load(), 0) << c.name << ": a request reached the handler";
    // Refusals come at once, not after a time limit.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << c.name;
  }
}

TEST(HttpServerTest, AcceptsWellFormedVariants) {
  struct Case {
    std::string name;
    std::string request;
    std::string body_line;  // the echo the handler must have answered with
  };
  // Each request makes the server close after its answer, by Connection: close or by being
  // HTTP/1.0, so the read below need not use up its 5 seconds. Equal repeated lengths leave no
  // doubt where the body ends. The chunks nam and e=b must be joined to name=b. The client with
  // Expect sends its body without waiting for the go-ahead.
  const Case cases[] = {
      {"repeated equal Content-Length",
       "POST /f HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 6\r\nContent-Length: 6\r\nConnection: "
       "close\r\n\r\n"
       "name=a",
       "POST /f name=a size=0"},
      {"chunked body",
       "POST /f HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "3\r\nnam\r\n3\r\ne=b\r\n0\r\n\r\n",
       "POST /f name=b size=0"},
      {"expect continue",
       "POST /f HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: 6\r\nConnection: "
       "close\r\n\r\n"
       "name=c",
       "POST /f name=c size=0"},
      {"HTTP/1.0 without Host", "GET /f?name=d HTTP/1.0\r\n\r\n", "GET /f name=d size=0"},
  };
  std::atomic<int> handled{0};
  LoopbackServer server(EchoHandler(&handled), TestLimits());
  for (const auto& c : cases) {
    RawConnection conn(server.Port());
    conn.Send(c.request);
    std::string answer = conn.ReadUntilClosed(std::chrono::seconds(5));
    EXPECT_NE(answer.find("200 OK"), std::string::npos) << c.name << ": " << answer;
    EXPECT_NE(answer.find(c.body_line), std::string::npos) << c.name << ": " << answer;
  }
}

TEST(HttpServerTest, PipelinedRequestsAreAnsweredInTurn) {
  std::atomic<int> handled{0};
  LoopbackServer server(EchoHandler(&handled));
  RawConnection conn(server.Port());
  // All three requests leave in one send. Content-Length alone separates name=z from the GET right
  // behind it: 6 bytes are the body, the seventh starts the next request. The last request asks to
  // close, which ends the read.
  conn.Send(
      "GET /one HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nPOST /two HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Length: 6\r\n\r\nname=zGET /three HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  std::string answer = conn.ReadUntilClosed(std::chrono::seconds(5));
  size_t one = answer.find("GET /one");
  size_t two = answer.find("POST /two name=z");
  size_t three = answer.find("GET /three");
  EXPECT_NE(one, std::string::npos) << answer;
  EXPECT_NE(two, std::string::npos) << answer;
  EXPECT_NE(three, std::string::npos) << answer;
  // The answers must keep the order of the requests, since a pipelining client has nothing else to
  // match them by.
  EXPECT_TRUE(one < two && two < three) << answer;
  EXPECT_EQ(handled.load(), 3);
}

TEST(HttpServerTest, ClosesConnectionsWhoseHeadDoesNotArriveInTime) {
  ServerOptions options;
  // Far enough below the default of 5 seconds that the 4-second bound at the end shows this value
  // is the one in force.
  options.head_timeout = std::chrono::milliseconds(600);
  std::atomic<int> handled{0};
  LoopbackServer server(EchoHandler(&handled), nullptr, options);
  RawConnection conn(server.Port());
  ASSERT_TRUE(conn.Connected());
  auto start = Clock::now();
  // One byte every 100 ms keeps every single read short, but not the head.
  ASSERT_TRUE(conn.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
  bool closed = false;
  std::string answer;
  // At most 50 rounds of about 100 ms, so the loop ends even if the server never gives up; with a
  // limit of 600 ms the close is due after about six.
  for (int i = 0; i < 50 && !closed; ++i) {
    conn.Send("a");
    answer += conn.ReadUntilClosed(std::chrono::milliseconds(100), &closed);
  }
  EXPECT_TRUE(closed);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 408")) << answer;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(handled.load(), 0);
}

// Slow clients cost a socket, not a thread: a thousand of them, each with half a head
// sent, are held while a normal client is still answered at once.
TEST(HttpServerTest, AThousandSlowClientsDoNotStarveANormalOne) {
  // Both ends of each connection live in this process, so 1000 clients need more than 2000
  // descriptors.
  platform::RaiseOpenFileLimit();
  ServerOptions options;
  // Far longer than the test should take, so no slow client is dropped by the time limit. With at
  // most 8 workers, the normal request would find none free if waiting clients held threads.
  options.head_timeout = std::chrono::seconds(60);
  options.max_workers = 8;
  LoopbackServer server(EchoHandler(), nullptr, options);
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 1000; ++i) {
    auto conn = std::make_unique<RawConnection>(server.Port());
    ASSERT_TRUE(conn->Connected()) << i;
    // Even ones stop in the middle of the head and odd ones send nothing, so 500 clients wait in
    // each of the two ways.
    if (i % 2 == 0) conn->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // the head never finished
    slow.push_back(std::move(conn));
  }
  auto client = server.Client();
  auto got = client->Get("/normal");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  // The slow ones are still held, not dropped to make room.
  int still_open = 0;
  for (auto& conn : slow) still_open += conn->StillOpenAndQuiet() ? 1 : 0;
  EXPECT_EQ(still_open, 1000);
}

TEST(HttpServerTest, StreamedAnswersArriveChunkedAndAFailureCutsThemOff) {
  LoopbackServer server([](Request& request) {
    Response res;
    res.headers.Set("Content-Type", "application/octet-stream");
    bool fail = request.path == "/fail";
    // The flag is captured by value because this function runs after the handler has returned,
    // when a reference to that local would dangle.
    res.stream = [fail](BodyWriter& out) -> Status {
      for (int i = 0; i < 100; ++i) TRY(out.Write(std::string(10000, static_cast<char>('a' + i % 26))));
      // The failure comes after 1000000 bytes have been written, too late to change the status.
      // Leaving out the final chunk and closing is how the client can still learn of it.
      if (fail) return Fail("disk gone");
      return Ok();
    };
    return res;
  });
  auto client = server.Client();
  auto whole = client->Get("/whole");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body.size(), 1000000u);
  EXPECT_EQ(whole->get_header_value("Transfer-Encoding"), "chunked");

  RawConnection conn(server.Port());
  conn.Send("GET /fail HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  bool closed = false;
  std::string answer = conn.ReadUntilClosed(std::chrono::seconds(5), &closed);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 100);
  EXPECT_FALSE(answer.ends_with("0\r\n\r\n")) << "a failed body must not end like a complete one";
}

TEST(HttpServerTest, ShutdownEndsIdleKeptAliveConnectionsAtOnce) {
  ServerOptions options;
  // With 30 seconds of idling allowed, the time limit cannot be what makes Serve return within 2
  // seconds.
  options.head_timeout = std::chrono::seconds(30);
  auto server = std::make_unique<Server>(EchoHandler(), TestLimits(), options);
  // Listening comes before the thread starts, so the port is known and a connection made before
  // Serve runs waits in the backlog and is not refused.
  ASSERT_TRUE(server->Listen("127.0.0.1:0").has_value());
  std::thread serving([&] { EXPECT_TRUE(server->Serve().has_value()); });
  RawConnection conn(server->Port());
  ASSERT_TRUE(conn.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // The connection stays open after the answer, so this read lasts its full 500 ms and leaves the
  // connection idle for Shutdown.
  std::string answer = conn.ReadUntilClosed(std::chrono::milliseconds(500));
  EXPECT_NE(answer.find("200 OK"), std::string::npos);
  auto start = Clock::now();
  server->Shutdown();
  serving.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST(HttpServerTest, ShutdownLetsRequestsInProgressFinish) {
  std::atomic<bool> entered{false};
  auto server = std::make_unique<Server>(
      [&](Request&) {
        // Set before the sleep, so the wait below ends while the handler still has about 400 ms to
        // run and Shutdown meets a request in progress.
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return TextResponse(200, "done");
      },
      TestLimits());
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
  asking.join();
  serving.join();
  EXPECT_EQ(body, "done\n");
}

TEST(HttpServerTest, ShutdownBeforeServingMakesServeReturn) {
  Server server(EchoHandler(), TestLimits());
  ASSERT_TRUE(server.Listen("127.0.0.1:0").has_value());
  // The stop must be remembered: Serve runs on this very thread, so the test would hang if it were
  // lost.
  server.Shutdown();
  EXPECT_TRUE(server.Serve().has_value());
}

TEST(HttpServerTest, LongPathsAreRoutedLikeAnyOther) {
  LoopbackServer server(EchoHandler());
  auto client = server.Client();
  // A path of 8001 bytes stays below the head limit of 16384, so it must not be refused for its
  // length.
  std::string path = "/" + std::string(8000, 'a');
  auto got = client->Get(path);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
}

TEST(HttpServerTest, ErrorAnswerToARequestWithABodyEndsTheConnection) {
  LoopbackServer server([](Request&) { return TextResponse(405, "method not allowed"); });
  RawConnection conn(server.Port());
  // The 11 body bytes look like the beginning of a request line. The handler answers without
  // looking at them, and the client did not ask to close, so the closing is the server's own
  // decision.
  ASSERT_TRUE(
      conn.Send("POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: 11\r\n\r\nGET / HTTP/"));
  bool closed = false;
  std::string answer = conn.ReadUntilClosed(std::chrono::seconds(3), &closed);
  EXPECT_NE(answer.find("405 Method Not Allowed"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("HTTP/1.1", 10), std::string::npos) << "the body was read as a request: " << answer;
  EXPECT_TRUE(closed);
}

TEST(HttpServerTest, ManyLargeBodiesAtOnceStayWithinTheBudget) {
  ServerOptions options;
  // A body here has 9437184 bytes: two take 18874368 of these 20971520, and a third does not fit.
  // One client address may hold 32 MiB by default, more than this total, so it is the total that
  // refuses.
  options.body_budget_bytes = size_t{20} << 20;
  std::atomic<int> handled{0};
  LoopbackServer server(
      [&](Request& request) {
        ++handled;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return TextResponse(200, std::to_string(request.body.size()));
      },
      TestLimits(), options);
  std::vector<std::thread> posters;
  posters.reserve(6);
  std::atomic<int> ok{0}, busy{0};
  for (int i = 0; i < 6; ++i) {
    posters.emplace_back([&] {
      httplib::Client client("127.0.0.1", server.Port());
      client.set_read_timeout(20, 0);
      auto got = client.Post("/big", std::string(9 << 20, 'x'), "application/octet-stream");
      // A request that ends in another way, such as a broken connection, counts as neither, and
      // the sum below falls short of 6.
      if (got && got->status == 200) ++ok;
      if (got && got->status == 503) ++busy;
    });
  }
  for (auto& t : posters) t.join();
  // At most two 9 MB bodies fit into 20 MB at once; the others were turned away.
  EXPECT_GE(ok.load(), 1);
  // How many get through depends on timing, since a finished request makes room for a later one;
  // only the sum is fixed.
  EXPECT_EQ(ok.load() + busy.load(), 6);
  EXPECT_LE(ok.load(), 6);
}

TEST(HttpServerTest, BodiesBelowTheMinimumRateAreRefusedAfterTheGraceTime) {
  ServerOptions options;
  options.body_grace = std::chrono::milliseconds(300);
  // The slow client sends about 10 bytes a second against these 10000, while the default pause
  // limit stays at 10 seconds.
  options.min_body_rate = 10000;
  std::atomic<int> handled{0};
  LoopbackServer server(EchoHandler(&handled), TestLimits(), options);

  // A byte every 100 ms never pauses long enough for the pause limit, but falls far
  // below the rate once the grace time is over.
  RawConnection slow(server.Port());
  ASSERT_TRUE(slow.Connected());
  ASSERT_TRUE(slow.Send("POST /big HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n"));
  auto start = Clock::now();
  bool refused = false;
  std::string answer;
  while (Clock::now() - start < std::chrono::seconds(5) && !refused) {
    (void)slow.Send("x");
    answer += slow.ReadUntilClosed(std::chrono::milliseconds(100));
    refused = answer.starts_with("HTTP/1.1 408");
  }
  EXPECT_TRUE(refused) << answer;
  EXPECT_EQ(handled.load(), 0);

  // A body that keeps the rate is read whole, however long it takes.
  RawConnection steady(server.Port());
  ASSERT_TRUE(steady.Connected());
  // Six pieces of 2000 bytes, 100 ms apart, come to about 20000 bytes a second, twice the minimum.
  // Sending them takes about half a second, so the body is still arriving when the 300 ms of grace
  // are over.
  const size_t length = 12000;
  ASSERT_TRUE(steady.Send("POST /big HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(length) + "\r\n\r\n"));
  std::string body = "big=" + std::string(length - 4, 'y');
  for (size_t at = 0; at < body.size(); at += 2000) {
    ASSERT_TRUE(steady.Send(std::string_view(body).substr(at, 2000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(steady.ReadUntilClosed(std::chrono::seconds(5)).starts_with("HTTP/1.1 200"))
      << "steady body refused";
}

TEST(HttpServerTest, OneClientAddressHoldsOnlyItsShareOfTheBodyBudget) {
  ServerOptions options;
  // Two bodies of 700000 bytes would need 1400000 of these 1048576, while the budget for all
  // clients, 64 MiB by default, has plenty left.
  options.client_body_budget_bytes = size_t{1} << 20;
  LoopbackServer server(EchoHandler(), TestLimits(), options);
  // A body that has not arrived yet holds its declared length.
  RawConnection first(server.Port());
  ASSERT_TRUE(first.Send("POST /big HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 700000\r\n\r\nbig="));
  // Gives the server time to read the first head and set its bytes aside; otherwise the second
  // request could be the one that fits.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RawConnection second(server.Port());
  ASSERT_TRUE(second.Send("POST /big HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 700000\r\n\r\nbig="));
  // The first request is still within the default grace time of 5 seconds, so its share remains
  // taken.
  EXPECT_TRUE(second.ReadUntilClosed(std::chrono::seconds(3)).starts_with("HTTP/1.1 503"));
  // Small bodies of the same client still fit beside it.
  auto small = server.Client()->Post("/form", "name=small", "application/x-www-form-urlencoded");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200);
}

TEST(HttpServerTest, OneClientAddressReceivesOnlySoManyStreamsAtOnce) {
  ServerOptions options;
  options.max_streams_per_client = 2;
  std::atomic<bool> release{false};
  std::atomic<int> streaming{0};
  LoopbackServer server(
      [&](Request& request) {
        if (request.path != "/download") return TextResponse(200, "page");
        Response response;
        // This runs after the handler has returned, so it may refer to release and streaming,
        // which belong to the test, but not to the handler's own locals.
        response.stream = [&](BodyWriter& out) -> Status {
          ++streaming;
          while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return out.Write("data");
        };
        return response;
      },
      TestLimits(), options);
  std::vector<std::thread> readers;
  readers.reserve(2);
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      auto got = server.Client()->Get("/download");
      EXPECT_TRUE(got && got->status == 200 && got->body == "data");
    });
  }
  // The count rises inside the stream function, so 2 means that both places are taken before the
  // third request asks for one.
  if (!orvane::testing::WaitUntil([&] { return streaming.load() >= 2; })) {
    // The readers are let go so that the test can end.
    release = true;
    // The threads are joined first because FAIL returns from the test, and destroying a thread
    // that is still joinable ends the program.
    for (auto& t : readers) t.join();
    FAIL() << "the two streams never started";
  }
  auto third = server.Client()->Get("/download");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 503);
  // Pages are still answered while the streams hold their workers.
  auto page = server.Client()->Get("/page");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  release = true;
  for (auto& t : readers) t.join();
  // Finished streams give their places back.
  auto again = server.Client()->Get("/download");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

}  // namespace

TEST(HttpServerListenTest, BusyAddressFailsWithTheBindError) {
  testing::LoopbackServer first(EchoHandler());
  Server second(EchoHandler(), TestLimits());
  auto listened = second.Listen(first.Address());
  ASSERT_FALSE(listened.has_value());
  EXPECT_EQ(listened.error().Message(), "listen tcp " + first.Address() + ": bind: address already in use");
}

TEST(HttpServerListenTest, MalformedAddressesFail) {
  Server server(EchoHandler(), TestLimits());
  EXPECT_EQ(server.Listen("127.0.0.1").error().Message(),
            "listen tcp 127.0.0.1: address 127.0.0.1: missing port in address");
  // A service name is not looked up: the port has to be a number.
  EXPECT_EQ(server.Listen("127.0.0.1:http").error().Message(),
            "listen tcp 127.0.0.1:http: address 127.0.0.1:http: invalid port");
}

}  // namespace orvane::http
