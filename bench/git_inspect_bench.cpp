// git Inspect against the git commands alone.
//
// Generates REPOS repositories (default 200: clean, dirty, several branches, one without
// commits among every ten), then times, in alternating rounds within one run,
//   inspect  Client::Inspect on every repository, one after the other (two git runs
//            each, through orvane's process layer with pipe capture and deadline);
//   shell    one /bin/sh loop that runs the same two git command lines (same
//            arguments, output to /dev/null) in every repository;
//   plain    the same two commands through the same process layer with the runner's
//            fixed arguments only: no environment of its own, no look at the folders,
//            none of the settings that keep repositories of other accounts and the
//            user's own signature setting harmless;
// in batches of ten repositories with the order alternating, and prints the best and
// median milliseconds of each side and the ratios inspect/shell (target: at most 1.1)
// and inspect/plain (what the safety settings cost; target: at most 1.05).
//
//   orvane_git_inspect_bench [--repos N] [--rounds R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "git/git.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::vector<std::string> kFixtureEnv = {
    "GIT_CONFIG_NOSYSTEM=1",
    "GIT_CONFIG_GLOBAL=/dev/null",
    "GIT_AUTHOR_NAME=Bench",
    "GIT_AUTHOR_EMAIL=bench@orvane.invalid",
    "GIT_COMMITTER_NAME=Bench",
    "GIT_COMMITTER_EMAIL=bench@orvane.invalid",
    "GIT_AUTHOR_DATE=1704157445 +0200",
    "GIT_COMMITTER_DATE=1704157445 +0200",
};

bool Sh(const std::string& script, const std::vector<std::string>& args = {}) {
  orvane::platform::RunOptions options;
  options.argv = {"sh", "-c", script, "sh"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = kFixtureEnv;
  orvane::platform::RunResult r = orvane::platform::Run(options);
  if (!r.ok()) {
    std::fprintf(stderr, "sh failed: %s\n%s\n", r.status.error().Message().c_str(), r.output.c_str());
    return false;
  }
  return true;
}

// Three template repositories built with git, then copied: a plain copy of a
// repository is a repository, and copying costs no process starts.
std::vector<std::string> Generate(const std::string& root, int count) {
  const std::string templates = root + "/templates";
  if (!Sh("set -e; mkdir -p \"$1\"; cd \"$1\"\n"
          "git init -q -b main clean; cd clean\n"
          "mkdir -p src docs; for i in 1 2 3 4 5 6 7 8; do echo \"line $i\" > src/file$i.go; done\n"
          "echo '# readme' > README.md; git add -A; git commit -q -m 'initial import'\n"
          "echo more >> src/file1.go; git commit -q -am 'second commit'\n"
          "git branch feature/x; git branch release-1.0; cd ..\n"
          "git init -q -b main empty; echo draft > empty/notes.txt\n",
          {templates})) {
    return {};
  }
  std::vector<std::string> repos;
  for (int i = 0; i < count; ++i) {
    const std::string dir = root + "/repos/project " + std::to_string(i);
    fs::create_directories(dir);
    const std::string source = templates + (i % 10 == 9 ? "/empty" : "/clean");
    fs::copy(source, dir, fs::copy_options::recursive);
    if (i % 3 == 1) {
      // dirty: an untracked file and a modified one
      std::FILE* f = std::fopen((dir + "/scratch.txt").c_str(), "w");
      if (f != nullptr) {
        std::fputs("scratch\n", f);
        std::fclose(f);
      }
    }
    repos.push_back(dir);
  }
  // One status per repository, so every index matches its copied files before timing.
  Sh("for d in \"$@\"; do cd \"$d\" && git status --porcelain >/dev/null; done", repos);
  return repos;
}

struct Tally {
  int repos = 0;
  int dirty = 0;
  int with_commit = 0;
};

double InspectAll(const std::vector<std::string>& repos, Tally& tally) {
  const orvane::git::Client client;
  const orvane::Context ctx = orvane::Context::Background();
  const auto start = Clock::now();
  for (const std::string& dir : repos) {
    auto got = client.Inspect(ctx, dir);
    if (!got) {
      std::fprintf(stderr, "inspect %s: %s\n", dir.c_str(), got.error().Message().c_str());
      continue;
    }
    tally.repos += got->status.IsRepo ? 1 : 0;
    tally.dirty += got->status.Dirty ? 1 : 0;
    tally.with_commit += got->commit ? 1 : 0;
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double PlainAll(const std::vector<std::string>& repos) {
  const auto start = Clock::now();
  for (const std::string& dir : repos) {
    orvane::platform::RunOptions options;
    options.dir = dir;
    options.timeout = orvane::git::kDefaultTimeout;
    options.argv = {"git",
                    "-c",
                    "safe.directory=" + dir,
                    "-c",
                    "core.fsmonitor=false",
                    "--no-optional-locks",
                    "status",
                    "--porcelain=v1",
                    "-b"};
    if (!orvane::platform::Run(options).ok()) continue;
    options.argv = {"git",
                    "-c",
                    "safe.directory=" + dir,
                    "-c",
                    "core.fsmonitor=false",
                    "--no-optional-locks",
                    "log",
                    "-n",
                    "1",
                    "--pretty=format:%H%x1f%s%x1f%cI"};
    (void)orvane::platform::Run(options);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ShellAll(const std::vector<std::string>& repos) {
  static const std::string kLoop =
      "for d in \"$@\"; do cd \"$d\" || exit 1\n"
      "  git -c \"safe.directory=$d\" -c core.fsmonitor=false --no-optional-locks "
      "status --porcelain=v1 -b >/dev/null 2>&1\n"
      "  git -c \"safe.directory=$d\" -c core.fsmonitor=false --no-optional-locks "
      "log -n 1 '--pretty=format:%H%x1f%s%x1f%cI' >/dev/null 2>&1\n"
      "done; exit 0";
  orvane::platform::RunOptions options;
  options.argv = {"sh", "-c", kLoop, "sh"};
  options.argv.insert(options.argv.end(), repos.begin(), repos.end());
  const auto start = Clock::now();
  orvane::platform::RunResult r = orvane::platform::Run(options);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!r.ok()) std::fprintf(stderr, "shell loop: %s\n", r.status.error().Message().c_str());
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int count = 200;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--repos") count = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  // The process's own git settings must not differ between the two sides.
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);

  orvane::testing::TempDir tmp;
  const auto gen_start = Clock::now();
  const std::vector<std::string> repos = Generate(tmp.path(), count);
  if (repos.empty()) return 1;
  std::printf("generated %zu repositories in %.0f ms\n", repos.size(),
              std::chrono::duration<double, std::milli>(Clock::now() - gen_start).count());

  // Each round walks the repositories in batches and times both sides on every batch,
  // alternating which goes first, so a busy moment of the machine falls on both alike.
  constexpr size_t kBatch = 10;
  std::vector<double> inspect_ms, shell_ms, plain_ms;
  Tally tally;
  for (int round = 0; round < rounds; ++round) {
    double inspect = 0, shell = 0, plain = 0;
    tally = Tally{};
    for (size_t at = 0, n = 0; at < repos.size(); at += kBatch, ++n) {
      const std::vector<std::string> batch(
          repos.begin() + static_cast<long>(at),
          repos.begin() + static_cast<long>(std::min(at + kBatch, repos.size())));
      if ((n + static_cast<size_t>(round)) % 2 == 0) {
        inspect += InspectAll(batch, tally);
        plain += PlainAll(batch);
        shell += ShellAll(batch);
      } else {
        shell += ShellAll(batch);
        plain += PlainAll(batch);
        inspect += InspectAll(batch, tally);
      }
    }
    inspect_ms.push_back(inspect);
    shell_ms.push_back(shell);
    plain_ms.push_back(plain);
    std::printf(
        "round %d: inspect %.1f ms, plain %.1f ms, shell %.1f ms, inspect/shell %.3f, inspect/plain %.3f\n",
        round + 1, inspect, plain, shell, inspect / shell, inspect / plain);
  }
  std::printf("repositories: %d (dirty %d, with a commit %d)\n", tally.repos, tally.dirty, tally.with_commit);
  const double best_inspect = *std::min_element(inspect_ms.begin(), inspect_ms.end());
  const double best_shell = *std::min_element(shell_ms.begin(), shell_ms.end());
  std::printf("inspect: best %.1f ms, median %.1f ms, %.2f ms per repository\n", best_inspect,
              Median(inspect_ms), best_inspect / static_cast<double>(repos.size()));
  std::printf("shell:   best %.1f ms, median %.1f ms, %.2f ms per repository\n", best_shell, Median(shell_ms),
              best_shell / static_cast<double>(repos.size()));
  const double best_plain = *std::min_element(plain_ms.begin(), plain_ms.end());
  std::printf("plain:   best %.1f ms, median %.1f ms, %.2f ms per repository\n", best_plain, Median(plain_ms),
              best_plain / static_cast<double>(repos.size()));
  std::printf("ratio inspect/shell: best %.3f, median %.3f (target <= 1.1)\n", best_inspect / best_shell,
              Median(inspect_ms) / Median(shell_ms));
  std::printf("ratio inspect/plain: best %.3f, median %.3f (target <= 1.05)\n", best_inspect / best_plain,
              Median(inspect_ms) / Median(plain_ms));
  return 0;
}
