// Scanner benchmark over a generated workspace of about 20,000 directories (gen_tree.h).
//
//   orvane_scan_bench [benchmark flags]        Google Benchmark: Scan at depth 2 and 3
//   orvane_scan_bench --generate DIR           build the workspace at DIR, print counts
//   orvane_scan_bench --scan DIR DEPTH [N]     scan DIR N times (default 1) and print the
//                                              fastest and median wall time in ms and the
//                                              candidate count (used by scan_vs_find.sh)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gen_tree.h"
#include "scanner/scanner.h"
#include "temp_dir.h"

namespace {

using orvane::scanner::Candidate;
using orvane::scanner::Scanner;

const std::vector<std::string> kIgnoreDirs = {"node_modules", ".venv", "venv",  "vendor",
                                              "target",       "dist",  "build", ".cache"};

const std::string& Workspace() {
  // Built on first use, removed at exit.
  static const orvane::testing::TempDir dir;
  static const std::string root = [] {
    std::string r = dir.Path("root");
    orvane::bench::GenerateTree(r);
    return r;
  }();
  return root;
}

void BM_Scan(benchmark::State& state) {
  const std::string& root = Workspace();
  const Scanner scanner = orvane::scanner::New(static_cast<int>(state.range(0)), kIgnoreDirs);
  size_t found = 0;
  for (auto _ : state) {
    auto result = scanner.Scan({{"bench", root}});
    if (!result) {
      state.SkipWithError(result.error().Message().c_str());
      return;
    }
    found = result->size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_Scan)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

int Generate(const std::string& dir) {
  orvane::bench::TreeStats stats = orvane::bench::GenerateTree(dir);
  std::printf("generated %ld directories and %ld files under %s\n", stats.directories, stats.files,
              dir.c_str());
  return 0;
}

int TimeScans(const std::string& dir, int depth, int runs) {
  const Scanner scanner = orvane::scanner::New(depth, kIgnoreDirs);
  std::vector<double> ms;
  size_t found = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto result = scanner.Scan({{"bench", dir}});
    auto end = std::chrono::steady_clock::now();
    if (!result) {
      std::fprintf(stderr, "scan failed: %s\n", result.error().Message().c_str());
      return 1;
    }
    found = result->size();
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("min_ms=%.3f median_ms=%.3f candidates=%zu\n", ms.front(), ms[ms.size() / 2], found);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--generate") return Generate(argv[2]);
  if (argc >= 4 && std::string_view(argv[1]) == "--scan") {
    int runs = argc >= 5 ? std::atoi(argv[4]) : 1;
    return TimeScans(argv[2], std::atoi(argv[3]), std::max(runs, 1));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
