// The probes of the operations page against one probe, in the same run.
//
// Starts SERVICES loopback HTTP listeners (default 10) whose health address answers
// after DELAY milliseconds (default 700, just inside the 800 ms limit of a probe), and
// declares them in the manifests of five projects. Then times, in alternating rounds:
//   page    CollectPorts over the five projects (every service: TCP probe, health GET);
//   single  reference: CollectPorts over one project with one such service;
// and prints the best and median milliseconds of each and the ratio page/single
// (target: at most 1.5, since the probes run concurrently).
//
//   orvane_operations_probe_bench [--services N] [--delay MS] [--rounds R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "http_listener.h"
#include "operations/ports.h"
#include "project/model.h"
#include "series.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::testing::LoopbackListener;

// Times one CollectPorts call and checks that every row came back healthy.
double TimeProbes(const std::vector<orvane::project::Project>& projects, size_t expected_rows) {
  const auto start = Clock::now();
  const auto rows = orvane::operations::CollectPorts(orvane::Context::Background(), projects);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  size_t healthy = 0;
  for (const auto& row : rows) healthy += row.Healthy ? 1 : 0;
  if (rows.size() != expected_rows || healthy != expected_rows) {
    std::fprintf(stderr, "expected %zu healthy rows, got %zu rows, %zu healthy\n", expected_rows, rows.size(),
                 healthy);
    std::exit(1);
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
  auto project = [&](const std::string& name, int first, int count) {
    orvane::project::Project p;
    p.ID = "id-" + name;
    p.Name = name;
    p.Path = dir.MakeDir(name);
    std::string yaml = "services:\n";
    for (int i = first; i < first + count; ++i) {
      yaml += "  - name: svc" + std::to_string(i) + "\n    port: " + std::to_string(listeners[i]->port()) +
              "\n    url: " + listeners[i]->url() + "/\n    health_path: /healthz\n";
    }
    dir.WriteFile(name + "/.orvane/project.yaml", yaml);
    return p;
  };
  std::vector<orvane::project::Project> page;
  for (int i = 0; i < services; i += 2)
    page.push_back(project("p" + std::to_string(i), i, std::min(2, services - i)));
  const std::vector<orvane::project::Project> single = {project("single", services, 1)};

  std::printf("%d services answering after %d ms, %zu projects, %d rounds\n", services, delay_ms, page.size(),
              rounds);
  Series page_ms{"page", {}};
  Series single_ms{"single", {}};
  for (int round = 0; round < rounds; ++round) {
    single_ms.ms.push_back(TimeProbes(single, 1));
    page_ms.ms.push_back(TimeProbes(page, static_cast<size_t>(services)));
    std::printf("round %d: page %.1f ms, single %.1f ms, ratio %.3f\n", round + 1, page_ms.ms.back(),
                single_ms.ms.back(), page_ms.ms.back() / single_ms.ms.back());
  }
  for (const Series* s : {&page_ms, &single_ms}) {
    std::printf("  %-8s best %8.1f ms   median %8.1f ms\n", s->name, s->Best(), s->Median());
  }
  std::printf("ratio page/single: best %.3f, median %.3f (target <= 1.5)\n",
              page_ms.Best() / single_ms.Best(), page_ms.Median() / single_ms.Median());
  return 0;
}
