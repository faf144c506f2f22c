// The floor of the dashboard's work: what any answer to "/" must at least do, done
// directly in one process against the same database file: the store's listing of all
// projects, then one file-status query per project path (the page warns about paths
// that are gone).
//
// Prints the best and median milliseconds of ROUNDS rounds, for bench/web_dashboard.sh
// to set beside the server's own figures.
//
//   orvane_dashboard_floor_bench --db PATH [--rounds R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/context.h"
#include "platform/fs.h"
#include "storage/store.h"

int main(int argc, char** argv) {
  std::string db;
  int rounds = 30;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--db") db = argv[i + 1];
    if (flag == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  if (db.empty()) {
    std::fprintf(stderr, "usage: %s --db PATH [--rounds R]\n", argv[0]);
    return 2;
  }
  auto store = orvane::storage::Store::Open(db);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().Message().c_str());
    return 1;
  }
  const orvane::Context ctx = orvane::Context::Background();
  std::vector<double> ms;
  size_t projects = 0, present = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    auto listed = store->ListProjects(ctx);
    if (!listed) {
      std::fprintf(stderr, "%s\n", listed.error().Message().c_str());
      return 1;
    }
    present = 0;
    for (const auto& p : *listed) present += orvane::fs::Stat(p.Path).has_value() ? 1 : 0;
    projects = listed->size();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("floor %zu projects (%zu present): best %.3f ms  median %.3f ms\n", projects, present,
              ms.front(), ms[ms.size() / 2]);
  (void)store->Close();
  return 0;
}
