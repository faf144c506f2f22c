// Project identifier and the port signals.
//
//   orvane_model_bench [benchmark flags]
//
// Prints Google Benchmark's table, then ratios against references measured in the same
// run: IDFromPath against the bare SHA-1 of the already cleaned text and against a
// one-shot digest that looks the algorithm up on every call; DiscoverPorts on a
// generated 1 MiB README.md against just reading that file.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/path.h"
#include "platform/fs.h"
#include "project/model.h"
#include "project/signals.h"
#include "temp_dir.h"

namespace {

constexpr std::string_view kProjectPath = "/home/ada/projects/customers//portal-frontend/";
constexpr size_t kReadmeSize = 1 << 20;

// A README of about 1 MiB: prose, shell snippets with port mappings, .env-style lines,
// times of day and URLs, in a fixed pseudo-random order.
std::string generateReadme() {
  static constexpr std::array<std::string_view, 10> kPieces = {
      "This service renders the customer portal and talks to the billing API. ",
      "Run it locally with `docker run -p 8080:80 portal` and open the browser. ",
      "\n\n```sh\nPORT=3000 npm run dev\n```\n\n",
      "The nightly job starts at 02:30 and finishes before 06:00 on most days. ",
      "Set VITE_PORT: \"5173\" in your shell when the default is taken. ",
      "See http://localhost:9229/ for the inspector and the docs for more. ",
      "\n## Configuration\n\nEvery option has a sensible default; nothing is required. ",
      "Postgres listens on 127.0.0.1:5432:5432 inside the compose network. ",
      "Ticket numbers such as 123456 or versions like 1.2.3 are not ports at all. ",
      "\n- [ ] migrate the session store\n- [x] drop the legacy endpoint\n",
  };
  std::string text;
  text.reserve(kReadmeSize + 256);
  uint32_t state = 12345;
  while (text.size() < kReadmeSize) {
    state = state * 1103515245u + 12345u;
    text.append(kPieces[(state >> 16) % kPieces.size()]);
  }
  text.resize(kReadmeSize);
  return text;
}

const std::string& projectDir() {
  static const orvane::testing::TempDir dir;
  static const std::string path = [] {
    std::string p = dir.Path("portal");
    (void)orvane::fs::MkdirAll(p);
    if (!orvane::fs::WriteFile(orvane::path::Join(p, "README.md"), generateReadme())) {
      std::fprintf(stderr, "cannot write the README\n");
    }
    return p;
  }();
  return path;
}

void BM_IDFromPath(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(orvane::project::IDFromPath(kProjectPath));
}
BENCHMARK(BM_IDFromPath);

void BM_SHA1HexOfCleanedPath(benchmark::State& state) {
  const std::string cleaned = orvane::path::Clean(kProjectPath);
  for (auto _ : state) benchmark::DoNotOptimize(orvane::project::SHA1Hex(cleaned));
}
BENCHMARK(BM_SHA1HexOfCleanedPath);

// The obvious one-shot call, which looks SHA-1 up in the provider on every digest.
void BM_EVPDigestImplicitFetch(benchmark::State& state) {
  const std::string cleaned = orvane::path::Clean(kProjectPath);
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int size = 0;
  for (auto _ : state) {
    EVP_Digest(cleaned.data(), cleaned.size(), md.data(), &size, EVP_sha1(), nullptr);
    benchmark::DoNotOptimize(md);
  }
}
BENCHMARK(BM_EVPDigestImplicitFetch);

void BM_ReadReadme1MiB(benchmark::State& state) {
  const std::string file = orvane::path::Join(projectDir(), "README.md");
  for (auto _ : state) benchmark::DoNotOptimize(orvane::fs::ReadFile(file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReadmeSize);
}
BENCHMARK(BM_ReadReadme1MiB)->Unit(benchmark::kMicrosecond);

void BM_DiscoverPorts1MiB(benchmark::State& state) {
  const std::string& dir = projectDir();
  size_t found = 0;
  for (auto _ : state) {
    std::vector<int> ports = orvane::project::DiscoverPorts(dir);
    found = ports.size();
    benchmark::DoNotOptimize(ports);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReadmeSize);
  state.counters["ports"] = static_cast<double>(found);
}
BENCHMARK(BM_DiscoverPorts1MiB)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's CPU time per iteration (ns), which is steadier than wall time on
// a shared machine, for the ratios printed at the end: the median when
// --benchmark_repetitions asks for several runs, else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations == 0) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      if (!median && medians_.contains(run.run_name.function_name)) continue;
      if (median) medians_.insert(run.run_name.function_name);
      ns_[run.run_name.function_name] = run.GetAdjustedCPUTime() * nanosPerUnit(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio(const char* label, const char* name, const char* reference) const {
    auto a = ns_.find(name), b = ns_.find(reference);
    if (a == ns_.end() || b == ns_.end() || b->second <= 0) return;
    std::printf("%-44s %10.1f ns / %10.1f ns = %6.2fx\n", label, a->second, b->second, a->second / b->second);
  }

 private:
  static double nanosPerUnit(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return 1;
      case benchmark::kMicrosecond:
        return 1e3;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kSecond:
        return 1e9;
    }
    return 1;
  }

  std::map<std::string, double> ns_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.PrintRatio("IDFromPath vs SHA-1 of the cleaned text", "BM_IDFromPath", "BM_SHA1HexOfCleanedPath");
  reporter.PrintRatio("IDFromPath vs digest with per-call lookup", "BM_IDFromPath",
                      "BM_EVPDigestImplicitFetch");
  reporter.PrintRatio("DiscoverPorts (1 MiB README) vs reading it", "BM_DiscoverPorts1MiB",
                      "BM_ReadReadme1MiB");
  benchmark::Shutdown();
  return 0;
}
