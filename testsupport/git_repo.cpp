/*
 * Drives the git command line to build repositories whose commit dates depend only on a counter in
 * the handle. Commands pass through one runner, which sets the folder, identity, dates and a time
 * limit. Reporting callers turn a failed command into a test failure, while the quiet one hands
 * back nullopt. Committing stages, commits, advances the counter and then reads the new hash.
 */
#include "git_repo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/process.h"

namespace orvane::testing {

namespace {

// 2024-01-02T01:04:05Z, written as 03:04:05 in +02:00.
constexpr int64_t kFirstCommitUnix = 1704157445;

std::vector<std::string> FixtureEnv(int commit_index) {
  // Git takes a date as Unix seconds plus an offset. Index 2 gives 1704157445 + 120, so
  // "1704157565 +0200".
  const std::string date = std::to_string(kFirstCommitUnix + 60 * commit_index) + " +0200";
  return {
      "GIT_CONFIG_NOSYSTEM=1",          "GIT_CONFIG_GLOBAL=/dev/null",
      "GIT_AUTHOR_NAME=Orvane Test",    "GIT_AUTHOR_EMAIL=test@orvane.invalid",
      "GIT_COMMITTER_NAME=Orvane Test", "GIT_COMMITTER_EMAIL=test@orvane.invalid",
      "GIT_AUTHOR_DATE=" + date,        "GIT_COMMITTER_DATE=" + date,
      "GIT_TERMINAL_PROMPT=0",
  };
}

std::optional<std::string> RunGit(const std::string& dir, const std::vector<std::string>& args,
                                  int commit_index, bool report) {
  platform::RunOptions options;
  options.argv = {"git"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.dir = dir;
  // Author and committer dates are set for every command, though only those that create commits
  // use them.
  options.env = FixtureEnv(commit_index);
  options.timeout = std::chrono::seconds(30);
  platform::RunResult r = platform::Run(options);
  // A command that cannot start, runs out of time or exits with an error is expected to land here
  // through the result's status.
  if (!r.ok()) {
    if (report) {
      std::string line;
      for (const auto& a : args) line.append(" ").append(a);
      ADD_FAILURE() << "git" << line << " in " << dir << ": " << r.status.error().Message() << "\n"
                    << r.output;
    }
    return std::nullopt;
  }
  return r.output;
}

}  // namespace

std::string FixtureCommitDate(int n) {
  // 03:04:05 + n minutes, within one day for any n a test uses.
  const int total = 4 + n;
  char text[64];
  // The 4 starting minutes are already in total, so n = 56 gives 60 and carries over to 04:00:05.
  std::snprintf(text, sizeof text, "2024-01-02T%02d:%02d:05+02:00", 3 + total / 60, total % 60);
  return text;
}

GitIsolation::GitIsolation()
    : nosystem_("GIT_CONFIG_NOSYSTEM", "1"), global_("GIT_CONFIG_GLOBAL", "/dev/null") {}

GitRepo GitRepo::Init(const std::string& path) {
  std::filesystem::create_directories(path);
  GitRepo repo(path);
  repo.Git({"init", "-q", "-b", "main"});
  return repo;
}

GitRepo GitRepo::Clone(const std::string& source, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The clone's own folder does not exist yet, so git runs in its parent. A failure is reported to
  // the test, and the handle is returned all the same.
  RunGit(std::filesystem::path(path).parent_path().string(), {"clone", "-q", source, path}, 0, true);
  return GitRepo(path);
}

std::string GitRepo::Git(const std::vector<std::string>& args) const {
  // After a reported failure the caller gets an empty string and the test goes on.
  return RunGit(path_, args, commits_, true).value_or("");
}

std::optional<std::string> GitRepo::TryGit(const std::vector<std::string>& args) const {
  return RunGit(path_, args, commits_, false);
}

void GitRepo::Write(std::string_view rel, std::string_view content) const {
  // rel must be relative, because appending an absolute path replaces the repository's path
  // altogether.
  const std::filesystem::path p = std::filesystem::path(path_) / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("write " + p.string());
}

std::string GitRepo::Commit(std::string_view message) {
  Git({"add", "-A"});
  // Without --allow-empty, git refuses a commit that changes nothing.
  Git({"commit", "-q", "--allow-empty", "-m", std::string(message)});
  // The counter belongs to this handle, so a second handle to the same repository starts again at
  // index 0.
  ++commits_;
  std::string hash = Git({"rev-parse", "HEAD"});
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  return hash;
}

std::string GitRepo::CommitFile(std::string_view rel, std::string_view content, std::string_view message) {
  Write(rel, content);
  return Commit(message);
}

}  // namespace orvane::testing
