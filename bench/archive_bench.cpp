// The project download against the command-line tools: a generated project of about
// 300 MB in 3,000 files is written as tar.gz and as zip by the archive module (into
// /dev/null through write(2), as into a socket), and by `tar czf -` and `zip -r -` with
// the same exclusions, alternating, in one run. Prints wall and CPU times, the ratios
// and the growth of this process's peak resident memory while it writes.
// Targets: each format at most 1.1x its tool's time; memory growth at most 16 MB.
//
// usage: orvane_archive_bench [--rounds N] [--keep DIR]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "base/context.h"
#include "temp_dir.h"

// Generates a project tree once, then turns each run of the archive module or of a command-line
// tool into a Sample, and main collects the samples of each contestant in a Side, from which the
// best and median figures are printed. The tree must exist and the page cache must be warm before
// the first timed round, or the first contestant would pay for the disk reads. Timed runs write to
// /dev/null, so the tools' output sizes and the readability check come from later, untimed runs
// that write real files.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Deterministic pseudo-random numbers.
struct Rng {
  // The state must not be zero, because shifting and xoring zero gives zero forever. The fixed
  // start makes every run of the benchmark build the same tree.
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Source-like text: lines of words from a small vocabulary (compresses about 4:1).
std::string Text(Rng& rng, size_t size) {
  static const char* kWords[] = {
      "func",   "return", "if",      "err",     "nil",      "for",        "range",     "var", "const",
      "struct", "string", "int",     "package", "import",   "type",       "map",       "ctx", "value",
      "result", "config", "handler", "request", "response", "{",          "}",         "(",   ")",
      ":=",     "=",      "+",       "0",       "1",        "\"orvane\"", "// comment"};
  std::string out;
  out.reserve(size + 64);
  while (out.size() < size) {
    // Gives 3 to 10 words per line, after an indent of 0, 4 or 8 spaces.
    int words = 3 + static_cast<int>(rng.Next() % 8);
    out.append(static_cast<size_t>(rng.Next() % 3) * 4, ' ');
    for (int w = 0; w < words; ++w) {
      out += kWords[rng.Next() % (sizeof kWords / sizeof *kWords)];
      out += ' ';
    }
    out += std::to_string(rng.Next() % 100000);
    out += '\n';
  }
  // The loop ends on a whole line, which usually overshoots, so the text is cut to the exact size
  // and may end in the middle of a line.
  out.resize(size);
  return out;
}

// Bytes that do not compress, like images and other already compressed files.
std::string Binary(Rng& rng, size_t size) {
  std::string out(size, '\0');
  // Fills whole groups of eight bytes only. A remainder keeps its zero bytes: a size of 440,001
  // leaves one zero at the end, too little to affect compression.
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t v = rng.Next();
    std::memcpy(&out[i], &v, 8);
  }
  return out;
}

// Counts only what the archives should contain. Files in the left-out folders are written without
// being added here.
struct Tree {
  long files = 0;
  long long bytes = 0;
};

// 3,000 archived files of about 300 MB: 2,700 text files (~40 KB) in 60 folders and 300
// binary files (~640 KB); plus folders that both sides leave out (.git, node_modules,
// .cache), which hold another 300 files.
Tree Generate(const std::string& project) {
  Rng rng;
  Tree tree;
  mkdir(project.c_str(), 0755);
  // mkdir creates a single level, so each parent has to stand before its children in this list.
  for (const char* d :
       {"/src", "/assets", "/.git", "/.git/objects", "/node_modules", "/node_modules/pkg", "/.cache"}) {
    mkdir((project + d).c_str(), 0755);
  }
  for (int d = 0; d < 60; ++d) {
    std::string dir = project + "/src/pkg" + std::to_string(d);
    mkdir(dir.c_str(), 0755);
    for (int f = 0; f < 45; ++f) {
      // Sizes run from 20,000 to 59,999 bytes, about 40 KB on average, so 60 folders of 45 files
      // come to roughly 108 MB.
      std::string data = Text(rng, 20000 + rng.Next() % 40000);
      tree.bytes += static_cast<long long>(data.size());
      ++tree.files;
      WriteFile(dir + "/file" + std::to_string(f) + ".go", data);
    }
  }
  for (int f = 0; f < 300; ++f) {
    // Sizes run from 440,000 to 839,999 bytes, about 640 KB on average. 300 of them add roughly
    // 192 MB, which brings the total to about 300 MB.
    std::string data = Binary(rng, 440000 + rng.Next() % 400000);
    tree.bytes += static_cast<long long>(data.size());
    ++tree.files;
    WriteFile(project + "/assets/image" + std::to_string(f) + ".png", data);
  }
  // Adds 15 MB that neither side should archive. Should one side's exclusions stop matching, it
  // would do extra work and the ratios would no longer compare equal jobs.
  for (int f = 0; f < 100; ++f) {
    WriteFile(project + "/.git/objects/o" + std::to_string(f), Binary(rng, 50000));
    WriteFile(project + "/node_modules/pkg/m" + std::to_string(f) + ".js", Text(rng, 50000));
    WriteFile(project + "/.cache/c" + std::to_string(f), Text(rng, 50000));
  }
  return tree;
}

// One run's figures. Only RunOrvane fills rss_growth_kb; for a tool it stays 0, as the memory of
// the child process is not measured.
struct Sample {
  double wall_ms = 0;
  double cpu_ms = 0;
  long long bytes = 0;
  long rss_growth_kb = 0;
};

// Adds user and system time. With 1 s 250,000 us of user time and 500,000 us of system time this
// gives 1000 + 750 = 1750 ms.
double CpuMs(const struct rusage& ru) {
  return (static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_stime.tv_sec)) * 1000.0 +
         (static_cast<double>(ru.ru_utime.tv_usec) + static_cast<double>(ru.ru_stime.tv_usec)) / 1000.0;
}

// The key must include its colon, as the number is parsed right behind it. atol skips the blanks
// and stops at the unit, so "VmRSS:   5120 kB" yields 5120. Returns -1 when no line starts with
// the key.
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}

// Resets the kernel's record of this process's peak resident memory.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak is reset before the resident size is read, so that the growth is measured from this
// run's own starting level. Without the reset, VmHWM could still hold a higher peak from
// generating the tree or from an earlier round.
Sample RunOrvane(const std::string& project, orvane::archive::Format format, int out_fd) {
  Sample s;
  ResetPeak();
  long rss_before = StatusKb("VmRSS:");
  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  auto start = Clock::now();
  auto written =
      orvane::archive::Write(orvane::Context::Background(), project, format, {"node_modules"},
                             [&](std::string_view piece) -> orvane::Status {
                               s.bytes += static_cast<long long>(piece.size());
                               // write may take fewer bytes than offered, so the rest is sent
                               // again until the piece is used up.
                               while (!piece.empty()) {
                                 ssize_t n = ::write(out_fd, piece.data(), piece.size());
                                 if (n < 0) return orvane::Fail(orvane::Error::FromErrno("write", "", errno));
                                 piece.remove_prefix(static_cast<size_t>(n));
                               }
                               return {};
                             });
  s.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  // RUSAGE_SELF counts from the start of the process and covers all its threads, so only the
  // difference belongs to this run.
  s.cpu_ms = CpuMs(after) - CpuMs(before);
  s.rss_growth_kb = StatusKb("VmHWM:") - rss_before;
  if (!written.has_value()) std::fprintf(stderr, "archive: %s\n", written.error().Message().c_str());
  return s;
}

// Runs a tool in dir with its standard output going to out_path; wall time and the CPU
// time of the tool and the children it waited for (tar's gzip).
Sample RunTool(const std::vector<std::string>& argv, const std::string& dir, const std::string& out_path) {
  Sample s;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order they are added: the output file is opened before the
  // change of folder, so a relative out_path would still refer to the caller's folder.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which must stay unchanged until the spawn has
  // returned.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid = 0;
  // posix_spawnp reports failure through its return value. The sample is then returned with zeros
  // throughout.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    posix_spawn_file_actions_destroy(&actions);
    return s;
  }
  int status = 0;
  struct rusage ru;
  // wait4 gives the usage of this one child, whereas RUSAGE_CHILDREN would add up all tools run so
  // far.
  wait4(pid, &status, 0, &ru);
  s.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  s.cpu_ms = CpuMs(ru);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "%s failed: %d\n", args[0], status);
  struct stat st;
  // Only a regular file has a meaningful size here; for /dev/null bytes stays 0.
  if (stat(out_path.c_str(), &st) == 0) s.bytes = st.st_size;
  return s;
}

// Takes a copy, so the caller's values keep their round order. The list must not be empty. Three
// values give the middle one, four give the upper of the two middle ones (index 2).
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Returns the status from the shell, which is 0 only if the command succeeded. The quotes keep a
// path with spaces in one piece.
int Check(const std::vector<std::string>& argv) {
  std::string cmd;
  for (const auto& a : argv) cmd += "'" + a + "' ";
  return std::system((cmd + ">/dev/null 2>&1").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    // At least one round is forced, even for text that atoi reads as 0, because the medians,
    // minimums and back() below need a value.
    if (std::string_view(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  orvane::testing::TempDir tmp;
  const std::string project = tmp.Path("project");
  auto gen_start = Clock::now();
  Tree tree = Generate(project);
  std::printf("generated %ld files, %.1f MB archived (plus 300 files in left-out folders) in %.0f ms\n",
              tree.files, static_cast<double>(tree.bytes) / 1e6,
              std::chrono::duration<double, std::milli>(Clock::now() - gen_start).count());

  const std::vector<std::string> tar = {
      "tar", "czf", "-", "--exclude=.git", "--exclude=node_modules", "--exclude=.cache*", "project"};
  // RunTool starts the program without a shell, so the asterisks reach zip unexpanded and zip
  // matches them itself.
  const std::vector<std::string> zip = {"zip",
                                        "-r",
                                        "-q",
                                        "-y",
                                        "-",
                                        "project",
                                        "-x",
                                        "project/.git/*",
                                        "project/node_modules/*",
                                        "project/.cache*/*"};
  const std::string null_path = "/dev/null";
  // Shared by all timed archive runs; O_CLOEXEC keeps the descriptor out of the spawned tools.
  int null_fd = open(null_path.c_str(), O_WRONLY | O_CLOEXEC);

  // Warm the page cache for everyone.
  RunTool(tar, tmp.path(), null_path);

  struct Side {
    const char* name;
    std::vector<double> wall, cpu;
    long long bytes = 0;
    long rss_kb = 0;
  };
  Side o_tgz{"orvane tar.gz", {}, {}}, t_tgz{"tar czf", {}, {}}, o_zip{"orvane zip", {}, {}},
      t_zip{"zip -r", {}, {}};
  // Times are kept per round, the size is that of the latest run, and the memory figure is the
  // worst round's.
  auto add = [](Side& side, const Sample& s) {
    side.wall.push_back(s.wall_ms);
    side.cpu.push_back(s.cpu_ms);
    side.bytes = s.bytes;
    side.rss_kb = std::max(side.rss_kb, s.rss_growth_kb);
  };
  for (int round = 0; round < rounds; ++round) {
    // Alternate which side goes first, so a busy moment falls on both alike.
    if (round % 2 == 0) {
      add(o_tgz, RunOrvane(project, orvane::archive::Format::TarGz, null_fd));
      add(t_tgz, RunTool(tar, tmp.path(), null_path));
      add(o_zip, RunOrvane(project, orvane::archive::Format::Zip, null_fd));
      add(t_zip, RunTool(zip, tmp.path(), null_path));
    } else {
      add(t_tgz, RunTool(tar, tmp.path(), null_path));
      add(o_tgz, RunOrvane(project, orvane::archive::Format::TarGz, null_fd));
      add(t_zip, RunTool(zip, tmp.path(), null_path));
      add(o_zip, RunOrvane(project, orvane::archive::Format::Zip, null_fd));
    }
    std::printf("round %d: tar.gz %.0f ms vs tar %.0f ms; zip %.0f ms vs zip %.0f ms\n", round + 1,
                o_tgz.wall.back(), t_tgz.wall.back(), o_zip.wall.back(), t_zip.wall.back());
  }
  close(null_fd);

  // The tools' output sizes, for comparison, and a check that both tools read ours.
  RunTool(tar, tmp.path(), tmp.Path("ref.tar.gz"));
  // Replaces the 0 that the timed runs to /dev/null left behind.
  t_tgz.bytes = RunTool(tar, tmp.path(), tmp.Path("ref.tar.gz")).bytes;
  t_zip.bytes = RunTool(zip, tmp.path(), tmp.Path("ref.zip")).bytes;
  for (auto [format, file] : {std::pair{orvane::archive::Format::TarGz, tmp.Path("ours.tar.gz")},
                              std::pair{orvane::archive::Format::Zip, tmp.Path("ours.zip")}}) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The sample is dropped: this run only produces a file for the tools to read.
    RunOrvane(project, format, fd);
    close(fd);
  }
  bool tar_ok = Check({"tar", "tzf", tmp.Path("ours.tar.gz")}) == 0;
  bool zip_ok = Check({"unzip", "-tq", tmp.Path("ours.zip")}) == 0;

  std::printf("\n%-14s %10s %10s %10s %12s %10s\n", "", "best ms", "median ms", "cpu ms", "output MB",
              "peak RSS+");
  for (Side* s : {&o_tgz, &t_tgz, &o_zip, &t_zip}) {
    // Tools show "-" in the memory column, since their 0 means not measured.
    bool ours = s == &o_tgz || s == &o_zip;
    char rss[32] = "-";
    if (ours) std::snprintf(rss, sizeof rss, "%.1f MB", static_cast<double>(s->rss_kb) / 1024.0);
    std::printf("%-14s %10.0f %10.0f %10.0f %12.1f %10s\n", s->name,
                *std::min_element(s->wall.begin(), s->wall.end()), Median(s->wall), Median(s->cpu),
                static_cast<double>(s->bytes) / 1e6, rss);
  }
  // Best and median are taken per side before dividing, so they may come from different rounds.
  // With 1000, 1100, 1050 ms against 1000, 950, 1200 ms, best is 1000/950 = 1.053 and median
  // 1050/1000 = 1.050.
  std::printf("\nratio tar.gz/tar: best %.3f, median %.3f (target <= 1.1)\n",
              *std::min_element(o_tgz.wall.begin(), o_tgz.wall.end()) /
                  *std::min_element(t_tgz.wall.begin(), t_tgz.wall.end()),
              Median(o_tgz.wall) / Median(t_tgz.wall));
  std::printf("ratio zip/zip:    best %.3f, median %.3f (target <= 1.1)\n",
              *std::min_element(o_zip.wall.begin(), o_zip.wall.end()) /
                  *std::min_element(t_zip.wall.begin(), t_zip.wall.end()),
              Median(o_zip.wall) / Median(t_zip.wall));
  // CPU time is steadier than wall time on a shared machine; tar's includes its gzip.
  std::printf("cpu ratio (medians): tar.gz/tar %.3f, zip/zip %.3f\n", Median(o_tgz.cpu) / Median(t_tgz.cpu),
              Median(o_zip.cpu) / Median(t_zip.cpu));
  std::printf("peak resident memory growth: tar.gz %.1f MB, zip %.1f MB (target <= 16 MB)\n",
              static_cast<double>(o_tgz.rss_kb) / 1024.0, static_cast<double>(o_zip.rss_kb) / 1024.0);
  std::printf("our archives read back by tar tzf: %s, by unzip -t: %s\n", tar_ok ? "ok" : "FAILED",
              zip_ok ? "ok" : "FAILED");
  // The exit status does not reflect missed targets or a failed read-back; those appear only in
  // the printed text.
  return 0;
}
