// The operations page, through a real server, against one probe, in the same run.
//
// Starts SERVICES loopback HTTP listeners (default 10) whose health address answers
// after DELAY milliseconds (default 700, just inside the 800 ms limit of a probe),
// declares them in the manifests of five stored projects (each with a TODO file), and
// serves the web interface on a loopback port. Then times, in alternating rounds:
//   page    GET /operations: listings, every probe, the TODO board, the manifests and
//           the rendering, over a real connection;
//   health  GET /operations/health, the fragment the page reloads on its timer;
//   single  reference: CollectPorts over one project with one such service;
// and prints the best and median milliseconds of each and the ratios to single
// (target: at most 1.5, since the probes and file reads run concurrently).
//
//   orvane_operations_page_bench [--services N] [--delay MS] [--rounds R]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "config/config.h"
#include "http/server.h"
#include "http_listener.h"
#include "operations/ports.h"
#include "project/model.h"
#include "series.h"
#include "storage/store.h"
#include "temp_dir.h"
#include "web/server.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::testing::LoopbackListener;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// GET target from 127.0.0.1:port on a fresh connection; the whole answer.
std::string get(int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("connect failed");
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    die("send failed");
  std::string answer;
  char chunk[65536];
  for (ssize_t got; (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
    answer.append(chunk, static_cast<size_t>(got));
  ::close(fd);
  return answer;
}

size_t countOf(const std::string& haystack, std::string_view needle) {
  size_t count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++count;
  return count;
}

// Times one GET and checks that it answered 200 with every service healthy.
double timePage(int port, const std::string& target, size_t services) {
  const auto start = Clock::now();
  const std::string answer = get(port, target);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!answer.starts_with("HTTP/1.1 200")) die(target + ": " + answer.substr(0, 200));
  const size_t healthy = countOf(answer, "pill-good\">Healthy<");
  if (healthy != services)
    die(target + ": expected " + std::to_string(services) + " healthy rows, got " + std::to_string(healthy));
  return ms;
}

double timeSingle(const std::vector<orvane::project::Project>& single) {
  const auto start = Clock::now();
  const auto rows = orvane::operations::CollectPorts(orvane::Context::Background(), single);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (rows.size() != 1 || !rows[0].Healthy) {
    die("the single probe was not healthy: " + std::to_string(rows.size()) + " rows" +
        (rows.empty() ? std::string() : ", detail " + rows[0].Detail));
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int services = 10;
  int delay_ms = 700;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--services") services = value;
    if (flag == "--delay") delay_ms = value;
    if (flag == "--rounds") rounds = value;
  }

  std::vector<std::unique_ptr<LoopbackListener>> listeners;
  for (int i = 0; i < services + 1; ++i) {
    listeners.push_back(std::make_unique<LoopbackListener>([delay_ms](const std::string&) {
      return orvane::testing::Answer("200 OK", "", std::chrono::milliseconds(delay_ms));
    }));
  }

  orvane::testing::TempDir dir;
  const std::string root = dir.MakeDir("workspace");
  auto project = [&](const std::string& name, int first, int count) {
    orvane::project::Project p;
    p.Path = root + "/" + name;
    p.ID = orvane::project::IDFromPath(p.Path);
    p.Name = name;
    p.RootName = "work";
    p.PrimaryType = "go";
    p.State = "active";
    std::string yaml = "actions:\n  - name: Server\n    kind: go-run\nservices:\n";
    for (int i = first; i < first + count; ++i) {
      yaml += "  - name: svc" + std::to_string(i) + "\n    port: " + std::to_string(listeners[i]->port()) +
              "\n    url: " + listeners[i]->url() + "/\n    health_path: /healthz\n";
    }
    dir.WriteFile("workspace/" + name + "/.orvane/project.yaml", yaml);
    dir.WriteFile("workspace/" + name + "/TODO.md", "# Plan\n- [ ] first\n- [x] second\n");
    p.TodoPath = p.Path + "/TODO.md";
    return p;
  };
  std::vector<orvane::project::Project> stored;
  for (int i = 0; i < services; i += 2)
    stored.push_back(project("p" + std::to_string(i), i, std::min(2, services - i)));
  const std::vector<orvane::project::Project> single = {project("single", services, 1)};

  auto store = orvane::storage::Store::Open(dir.Path("orvane.db"));
  if (!store) die(store.error().Message());
  if (auto upserted = store->UpsertProjects(orvane::Context::Background(), stored); !upserted) {
    die(upserted.error().Message());
  }
  orvane::config::Config cfg;
  cfg.Server.Listen = "127.0.0.1:0";
  cfg.Database.Path = dir.Path("orvane.db");
  cfg.Roots = {{"work", root}};
  auto server = orvane::web::NewServer(*store, cfg);
  orvane::http::Server transport(server->Handler(), server->BodyLimit());
  if (auto listened = transport.Listen("127.0.0.1:0"); !listened) die(listened.error().Message());
  std::thread serving([&] { (void)transport.Serve(); });
  const int port = transport.Port();

  std::printf("%d services answering after %d ms, %zu projects, %d rounds\n", services, delay_ms,
              stored.size(), rounds);
  Series page_ms{"page", {}};
  Series health_ms{"health", {}};
  Series single_ms{"single", {}};
  const size_t expected = static_cast<size_t>(services);
  for (int round = 0; round < rounds; ++round) {
    single_ms.ms.push_back(timeSingle(single));
    page_ms.ms.push_back(timePage(port, "/operations", expected));
    health_ms.ms.push_back(timePage(port, "/operations/health", expected));
    std::printf("round %d: page %.1f ms, health %.1f ms, single %.1f ms, ratio page/single %.3f\n", round + 1,
                page_ms.ms.back(), health_ms.ms.back(), single_ms.ms.back(),
                page_ms.ms.back() / single_ms.ms.back());
  }
  for (const Series* s : {&page_ms, &health_ms, &single_ms}) {
    std::printf("  %-8s best %8.1f ms   median %8.1f ms\n", s->name, s->Best(), s->Median());
  }
  std::printf("ratio page/single: best %.3f, median %.3f (target <= 1.5)\n",
              page_ms.Best() / single_ms.Best(), page_ms.Median() / single_ms.Median());
  std::printf("ratio health/single: best %.3f, median %.3f (target <= 1.5)\n",
              health_ms.Best() / single_ms.Best(), health_ms.Median() / single_ms.Median());

  transport.Shutdown();
  serving.join();
  server->Close();
  (void)store->Close();
  return 0;
}
