#include <climits>
#include <cstdlib>

#include "base/path.h"
#include "base/strings.h"
#include "git/internal.h"
#include "platform/fs.h"

namespace orvane::git::internal {

namespace {

// How deep below a git directory's "modules" folder submodule git directories are
// looked for, and how many of them are read at most.
constexpr int kMaxModuleDepth = 8;
constexpr size_t kMaxModuleConfigs = 256;

// Configuration handed to git through GIT_CONFIG_COUNT, GIT_CONFIG_KEY_<n> and
// GIT_CONFIG_VALUE_<n>: unlike "-c key=value" it needs no parsing, so a filter driver
// name holding "=" stays one key, and git hands it on to the commands it starts for
// submodules. Numbering continues after any entries the user's environment already has.
class ConfigEnv {
 public:
  ConfigEnv() {
    const char* count = std::getenv("GIT_CONFIG_COUNT");
    long long n = 0;
    if (count != nullptr && ParseInt(count, n) && n > 0) first_ = static_cast<size_t>(n);
  }

  void Add(std::string key, std::string value) { entries_.emplace_back(std::move(key), std::move(value)); }

  void AppendTo(std::vector<std::string>& env) const {
    if (entries_.empty()) return;
    for (size_t i = 0; i < entries_.size(); ++i) {
      const std::string n = std::to_string(first_ + i);
      env.push_back("GIT_CONFIG_KEY_" + n + "=" + entries_[i].first);
      env.push_back("GIT_CONFIG_VALUE_" + n + "=" + entries_[i].second);
    }
    env.push_back("GIT_CONFIG_COUNT=" + std::to_string(first_ + entries_.size()));
  }

 private:
  size_t first_ = 0;
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Every "config" file of the submodule git directories below git_dir/modules.
void collectModuleConfigs(const std::string& dir, int depth, std::vector<std::string>& out) {
  if (depth > kMaxModuleDepth || out.size() >= kMaxModuleConfigs) return;
  Result<std::vector<fs::DirEntry>> entries = fs::ListDir(dir);
  if (!entries) return;
  for (const fs::DirEntry& e : *entries) {
    if (e.type == fs::EntryType::File && e.name == "config" && depth > 0) {
      out.push_back(path::Join(dir, e.name));
    } else if (e.type == fs::EntryType::Directory && e.name != "objects" && e.name != "refs" &&
               e.name != "logs") {
      collectModuleConfigs(path::Join(dir, e.name), depth + 1, out);
    }
    if (out.size() >= kMaxModuleConfigs) return;
  }
}

// The filter driver names a repository's configuration (with its includes) and the
// configuration of its submodules define. Reading configuration runs nothing.
std::vector<std::string> filterDriverNames(const Client& client, const Context& ctx,
                                           const Session& base, const std::string& git_dir) {
  const std::string pattern = "^filter\\.";
  std::vector<std::string> names;
  auto add = [&](const platform::RunResult& r) {
    // Exit status 1 means no such key: nothing to switch off.
    if (!r.ok()) return;
    for (std::string& n : parseFilterDriverNames(r.output)) {
      bool seen = false;
      for (const std::string& have : names) seen = seen || have == n;
      if (!seen) names.push_back(std::move(n));
    }
  };
  add(run(client, ctx, base, {"config", "-z", "--get-regexp", pattern}));
  if (!git_dir.empty()) {
    std::vector<std::string> configs;
    collectModuleConfigs(path::Join(git_dir, "modules"), 0, configs);
    for (const std::string& file : configs) {
      add(run(client, ctx, base, {"config", "-z", "--includes", "--file", file, "--get-regexp", pattern}));
    }
  }
  return names;
}

}  // namespace

Session openSession(const Client& client, const Context& ctx, const std::string& dir) {
  Session session;
  session.dir = dir;
  // git's messages in English whatever the user's language, so that "not a git
  // repository" is recognised; LC_ALL=C changes no byte of paths or subjects, which git
  // prints as stored.
  session.env = {"LC_ALL=C", "LANGUAGE"};

  const RepoProbe probe = probeRepository(dir);
  ConfigEnv config;
  // A signature check runs gpg.program, which a repository's configuration may name,
  // and the user's own log.showSignature would put gpg's text before the format line.
  config.Add("log.showSignature", "false");
  // git compares ownership exceptions with the resolved path: a repository reached
  // through a symbolic link is trusted under both names.
  if (!probe.real_dir.empty() && probe.real_dir != dir) config.Add("safe.directory", probe.real_dir);

  if (probe.foreign && !probe.outside_any) {
    Session base = session;
    ConfigEnv base_config = config;
    base_config.AppendTo(base.env);
    // A filter driver named there would run its command during status, diff or
    // checkout; an empty command makes git leave the content as it is.
    for (const std::string& name : filterDriverNames(client, ctx, base, probe.git_dir)) {
      const std::string prefix = "filter." + name + ".";
      config.Add(prefix + "clean", "");
      config.Add(prefix + "smudge", "");
      config.Add(prefix + "process", "");
      config.Add(prefix + "required", "false");
    }
  }
  config.AppendTo(session.env);
  return session;
}

std::vector<std::string> commandArgs(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 6);
  argv.emplace_back("git");
  argv.emplace_back("-c");
  argv.emplace_back("safe.directory=" + dir);
  // A scanned repository may be anyone's: its own configuration must not name a
  // command that git then runs (core.fsmonitor runs during status).
  argv.emplace_back("-c");
  argv.emplace_back("core.fsmonitor=false");
  // A background status must not take the index lock the user's git commands need.
  argv.emplace_back("--no-optional-locks");
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

platform::RunResult run(const Client& client, const Context& ctx, const Session& session,
                        const std::vector<std::string>& args) {
  platform::RunOptions options;
  options.argv = commandArgs(session.dir, args);
  options.dir = session.dir;
  options.ctx = ctx;
  options.timeout = client.Timeout > Duration::zero() ? client.Timeout : kDefaultTimeout;
  options.env = session.env;
  return platform::Run(options);
}

std::optional<platform::RunResult> runInRepository(const Client& client, const Context& ctx,
                                                   const Session& session,
                                                   const std::vector<std::string>& args) {
  platform::RunResult r = run(client, ctx, session, args);
  // `git diff` outside a working tree says "Not a git repository. Use --no-index ..."
  // (capital N), which the exact test of isNotRepoOutput misses.
  if (isNotRepoOutput(r.output, r.status) ||
      (!r.ok() && Contains(r.output, "Not a git repository"))) {
    return std::nullopt;
  }
  return r;
}

Error commandError(std::string_view label, std::string_view output, const Error& err) {
  std::string text(label);
  text.append(": ").append(err.Message());
  const std::string_view trimmed = TrimSpace(output);
  if (!trimmed.empty()) text.append(": ").append(trimmed);
  return Error::WithCause(std::move(text), err);
}

bool isNotRepoOutput(std::string_view output, const Status& status) {
  return !status.has_value() && Contains(output, "not a git repository");
}

}  // namespace orvane::git::internal
