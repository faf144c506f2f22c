// The live catalogue on a generated workspace (bench/workspace_gen, 1,000 projects):
//
//   start    starting the watch over every project, against listing the same folders
//            (the walk the watch needs anyway), medians of ROUNDS; resident memory the
//            watch adds; the watch budget it used
//   latency  from the end of a commit, a checkout or an edit of a tracked file in one
//            repository to the catalogue showing it, p50 and p95 over CHANGES changes
//            spread over the workspace
//   idle     CPU time the process uses over IDLE seconds with nothing changing
//   burst    100 repositories changed by one loop within a second: inspections run,
//            and how many projects then differ from a full rescan
//
//   orvane_live_watch_bench --workspace DIR [--changes 50] [--idle 60] [--rounds 5]
#include <sys/resource.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/service.h"
#include "base/context.h"
#include "git/git.h"
#include "launcher/launcher.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/watch.h"
#include "scanner/scanner.h"
#include "storage/catalogue.h"
#include "storage/store.h"
#include "watch/live_catalogue.h"
#include "watch/watch_plan.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

// Uses steady_clock, so a change to the system's wall clock cannot distort an interval; fractions
// of a millisecond are kept.
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's order survives. An even count yields the upper of the two
// middle values: {1, 2, 3, 4} gives 3. The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Takes the element at floor(q * n), capped at the last one. With 50 values, q = 0.95 picks index
// 47, and q = 1.0 would give 50 but is capped to 49, the maximum. The vector must not be empty,
// because size() - 1 would wrap around.
double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// The second field of statm counts resident pages, which are scaled by the page size: with
// 4096-byte pages, 1000 pages give 4000 KiB. An unreadable file gives 0.
long residentKiB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Adds user and system time over all threads of this process. RUSAGE_SELF leaves out child
// processes.
double cpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Runs git in dir; the output, or nullopt when git failed.
std::optional<std::string> runGit(const std::string& dir, std::vector<std::string> args) {
  platform::RunOptions options;
  options.argv = {"git", "-C", dir};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  platform::RunResult r = platform::Run(options);
  if (!r.ok()) return std::nullopt;
  return r.output;
}

// Needs five idle readings in a row, 100 ms apart, so it takes at least half a second. One busy
// reading sets the count back to 0, which keeps a short gap between pieces of work from passing
// for the end.
void waitIdle(const watch::LiveCatalogue& live) {
  int quiet = 0;
  while (quiet < 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    quiet = live.Idle() ? quiet + 1 : 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string workspace;
  int changes = 50, idle_seconds = 60, rounds = 5;
  // Reads flags in pairs. A last flag without a value is ignored, and an unknown flag is skipped
  // together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--workspace") workspace = argv[i + 1];
    if (flag == "--changes") changes = std::atoi(argv[i + 1]);
    if (flag == "--idle") idle_seconds = std::atoi(argv[i + 1]);
    if (flag == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  if (workspace.empty()) {
    std::fprintf(stderr, "usage: %s --workspace DIR [--changes N] [--idle S] [--rounds R]\n", argv[0]);
    return 2;
  }
  // Child processes inherit these settings. They keep the user's and the machine's git
  // configuration out of the run, and the fixed identity lets commits succeed where no user is
  // configured.
  setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_AUTHOR_NAME", "Bench", 1);
  setenv("GIT_AUTHOR_EMAIL", "bench@example.invalid", 1);
  setenv("GIT_COMMITTER_NAME", "Bench", 1);
  setenv("GIT_COMMITTER_EMAIL", "bench@example.invalid", 1);

  // The suffix is joined to the directory name itself, so /tmp/ws gives /tmp/ws.live-bench.db,
  // beside the workspace. Pass DIR without a trailing slash, or the database lands inside the
  // watched tree.
  const std::string db = workspace + ".live-bench.db";
  std::remove(db.c_str());
  auto store = storage::Store::Open(db);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().Message().c_str());
    return 1;
  }
  // The same settings drive the scanner, the folder listing and the watch, so the timings compare
  // work over the same folders.
  config::Config cfg;
  cfg.Roots = {config::RootConfig{"bench", workspace}};
  cfg.Scanner.MaxDepth = 3;
  cfg.Scanner.IgnoreDirs = {"node_modules", ".venv", "venv", "vendor", "target", "dist", "build", ".cache"};
  app::ServiceOptions service_options;
  service_options.log = [](std::string_view) {};
  app::Service service =
      app::NewService(cfg.Roots, scanner::New(cfg.Scanner.MaxDepth, cfg.Scanner.IgnoreDirs), git::Client{},
                      launcher::New({}), *store, service_options);
  const Context ctx = Context::Background();
  auto start_rescan = Clock::now();
  auto projects = service.Refresh(ctx);
  if (!projects) {
    std::fprintf(stderr, "%s\n", projects.error().Message().c_str());
    return 1;
  }
  const double rescan_ms = msSince(start_rescan);
  std::vector<std::string> repos;
  for (const project::Project& p : *projects) {
    if (p.Git.IsRepo && !p.Git.LastCommitHash.empty()) repos.push_back(p.Path);
  }
  std::printf("workspace: %zu projects, %zu repositories with commits; full rescan %.0f ms\n",
              projects->size(), repos.size(), rescan_ms);

  // ---- start against listing ----
  const watch::FolderRules rules = watch::RulesFromConfig(cfg);
  std::vector<double> list_ms, start_ms;
  long rss_growth_kib = 0;
  size_t folders = 0;
  watch::WatchReport report;
  // Listing and starting alternate within each round, so slow drift in the machine's load affects
  // both medians alike.
  for (int r = 0; r < rounds; ++r) {
    auto t = Clock::now();
    // Assigned rather than added, so the total restarts each round and the printed number covers
    // one listing.
    folders = watch::StructureFolders(cfg).size();
    for (const project::Project& p : *projects) {
      auto f = watch::ListProjectFolders(p.Path, rules, static_cast<size_t>(-1));
      folders += f.core.size() + f.tree.size();
    }
    list_ms.push_back(msSince(t));

    // The baseline is read before the clock restarts, which keeps reading /proc out of the start
    // time.
    const long before = residentKiB();
    t = Clock::now();
    watch::LiveOptions options;
    auto live = watch::LiveCatalogue::Start(service, *store, cfg, options);
    start_ms.push_back(msSince(t));
    if (!live) {
      std::fprintf(stderr, "%s\n", live.error().Message().c_str());
      return 1;
    }
    // Keeps the largest growth of any round: memory freed by an earlier watch may stay with the
    // process, making later rounds look cheaper.
    rss_growth_kib = std::max(rss_growth_kib, residentKiB() - before);
    // Saved outside the loop because this round's watch is destroyed at the end of the loop body.
    report = (*live)->Report();
  }
  size_t full = 0, partial = 0, timer = 0;
  // The nested conditional selects the counter to increment; whatever is neither Full nor Partial
  // counts as timer.
  for (const auto& p : report.projects) {
    (p.coverage == watch::Coverage::Full ? full : p.coverage == watch::Coverage::Partial ? partial : timer)++;
  }
  std::printf(
      "start: listing %zu folders median %.1f ms; starting the watch median %.1f ms; ratio %.2f (target <= "
      "1.5)\n",
      folders, median(list_ms), median(start_ms), median(start_ms) / median(list_ms));
  std::printf(
      "start: resident memory +%.1f MiB (target <= 16 MB); watches %zu of a budget of %zu "
      "(system limit %zu); %zu structure folders; projects full %zu, partly %zu, timer %zu\n",
      static_cast<double>(rss_growth_kib) / 1024.0, report.used, report.budget,
      platform::DirWatcher::SystemWatchLimit(), report.structure_folders, full, partial, timer);

  // This watch stays alive through the latency, idle and burst sections.
  auto live = watch::LiveCatalogue::Start(service, *store, cfg, {});
  if (!live) return 1;

  // ---- latency ----
  std::vector<double> latency_ms;
  // Spreads the changes evenly: 1,000 repositories and 50 changes give a stride of 20. With fewer
  // repositories than changes the division gives 0, so it is raised to 1 and the modulo below
  // wraps around.
  const size_t stride = std::max<size_t>(1, repos.size() / static_cast<size_t>(std::max(changes, 1)));
  for (int i = 0; i < changes && !repos.empty(); ++i) {
    const std::string& repo = repos[(static_cast<size_t>(i) * stride) % repos.size()];
    const std::string id = project::IDFromPath(repo);
    // Each kind of change sets its own test for the catalogue showing it. The lambdas capture by
    // value because the strings go out of scope with their case.
    std::function<bool(const project::Project&)> shown;
    switch (i % 3) {
      case 0: {
        if (!runGit(repo, {"commit", "-q", "--allow-empty", "-m", "bench " + std::to_string(i)})) return 1;
        auto head = runGit(repo, {"rev-parse", "HEAD"});
        // The first 40 characters are the SHA-1 hash without git's trailing newline.
        std::string hash = head ? head->substr(0, 40) : "";
        shown = [hash](const project::Project& p) { return p.Git.LastCommitHash == hash; };
        break;
      }
      case 1: {
        // The index keeps names distinct within a run. checkout -b fails if the branch already
        // exists, so the workspace must not hold one from before.
        const std::string branch = "bench-" + std::to_string(i);
        if (!runGit(repo, {"checkout", "-q", "-b", branch})) return 1;
        shown = [branch](const project::Project& p) { return p.Git.Branch == branch; };
        break;
      }
      case 2: {
        auto readme = fs::ReadFile(repo + "/README.md");
        (void)fs::WriteFile(repo + "/README.md", (readme ? *readme : "") + "edit\n");
        shown = [](const project::Project& p) { return p.Git.Dirty; };
        break;
      }
    }
    // The clock starts once the change is complete, so git's own running time is not counted.
    const auto changed = Clock::now();
    bool seen = false;
    // Gives up after 10 seconds. Such a change is still recorded, at about 10,000 ms, so it raises
    // the upper percentiles instead of vanishing.
    while (!seen && msSince(changed) < 10000) {
      auto cat = store->SharedCatalogue(ctx);
      if (cat) {
        for (const project::Project& p : (*cat)->projects) {
          if (p.ID == id) seen = shown(p);
        }
      }
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    latency_ms.push_back(msSince(changed));
  }
  if (!latency_ms.empty()) {
    std::printf("latency: %zu changes; p50 %.0f ms, p95 %.0f ms, max %.0f ms (target p95 <= 2000 ms)\n",
                latency_ms.size(), percentile(latency_ms, 0.5), percentile(latency_ms, 0.95),
                percentile(latency_ms, 1.0));
  }
  // Lets work left over from the latency changes finish, so it is not charged to the idle
  // measurement.
  waitIdle(**live);

  // ---- idle ----
  const double cpu_before = cpuSeconds();
  const auto idle_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  // The main thread only slept, so this is background CPU time. For example, 0.3 s over 60 s
  // prints as 0.50%.
  const double idle_cpu = cpuSeconds() - cpu_before;
  std::printf("idle: %.3f s CPU over %.0f s = %.2f%% of one core (target <= 1%%)\n", idle_cpu,
              msSince(idle_start) / 1000, 100.0 * idle_cpu / (msSince(idle_start) / 1000));

  // ---- burst ----
  const uint64_t inspections_before = (*live)->Report().inspections;
  const size_t burst = std::min<size_t>(100, repos.size());
  const auto burst_start = Clock::now();
  for (size_t i = 0; i < burst; ++i) {
    // Steps of 7 scatter the writes: with 1,000 repositories the indices run 0, 7, 14 up to 693,
    // all different.
    const std::string& repo = repos[(i * 7) % repos.size()];
    auto readme = fs::ReadFile(repo + "/README.md");
    (void)fs::WriteFile(repo + "/README.md", (readme ? *readme : "") + "burst\n");
  }
  const double burst_write_ms = msSince(burst_start);
  waitIdle(**live);
  const uint64_t burst_inspections = (*live)->Report().inspections - inspections_before;
  // Taken before the rescan so it holds what the watch alone produced. The watch is then
  // destroyed, so it cannot update the store during the rescan.
  auto live_list = store->ListProjects(ctx);
  live->reset();
  auto rescanned = service.Refresh(ctx);
  size_t differ = 0;
  if (live_list && rescanned) {
    auto after = store->ListProjects(ctx);
    // Compares by position, so both lists must come back in the same order; a differing path at
    // one position counts as a difference.
    for (size_t i = 0; after && i < after->size() && i < live_list->size(); ++i) {
      const auto& a = (*live_list)[i];
      const auto& b = (*after)[i];
      if (a.Path != b.Path || !(a.Git == b.Git) || a.Ports != b.Ports || a.TodoPath != b.TodoPath ||
          !(a.LastModified == b.LastModified)) {
        ++differ;
      }
    }
    // Unequal lengths add one in total, however many projects are extra.
    if (after && after->size() != live_list->size()) ++differ;
  }
  std::printf(
      "burst: %zu repositories written in %.0f ms; %llu inspections (target %zu); %zu projects differ "
      "from a full rescan (target 0)\n",
      burst, burst_write_ms, static_cast<unsigned long long>(burst_inspections), burst, differ);
  (void)store->Close();
  std::remove(db.c_str());
  return 0;
}
