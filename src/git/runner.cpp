#include <cerrno>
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

bool contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& have : list) {
    if (have == item) return true;
  }
  return false;
}

// The submodule paths a working tree names: its index's gitlinks and the "path" values
// of its ".gitmodules". complete turns false when either could not be read.
std::vector<std::string> submodulePaths(const Client& client, const Context& ctx, const Session& base,
                                        const std::string& top, bool& complete) {
  Session here = base;
  here.dir = top;
  std::vector<std::string> paths;
  const platform::RunResult staged = run(client, ctx, here, {"ls-files", "-z", "--stage"});
  if (staged.ok()) {
    paths = parseGitlinkPaths(staged.output);
  } else {
    complete = false;
  }
  const std::string gitmodules = path::Join(top, ".gitmodules");
  if (fs::Lstat(gitmodules)) {
    const platform::RunResult listed = run(
        client, ctx, here, {"config", "-z", "--file", gitmodules, "--get-regexp", "^submodule\\..*\\.path$"});
    // Exit status 1 means no such key.
    if (listed.ok()) {
      for (std::string& p : parseConfigValues(listed.output)) {
        if (!contains(paths, p)) paths.push_back(std::move(p));
      }
    } else if (!listed.status.error().Is(ErrorKind::ExitError) || !TrimSpace(listed.output).empty()) {
      complete = false;
    }
  }
  return paths;
}

void searchSubmodules(const Client& client, const Context& ctx, const Session& base, const std::string& top,
                      int depth, SubmoduleSearch& out) {
  if (depth > kMaxModuleDepth || out.git_dirs.size() >= kMaxModuleConfigs) {
    out.complete = false;
    return;
  }
  for (const std::string& rel : submodulePaths(client, ctx, base, top, out.complete)) {
    const std::string work = path::Join(top, rel);
    // git itself uses no submodule path outside its working tree.
    if (path::IsAbs(rel) || work.size() <= top.size() + 1 || !HasPrefix(work, top) ||
        (work[top.size()] != '/' && work[top.size()] != '\\')) {
      continue;
    }
    const std::string entry = path::Join(work, ".git");
    Result<fs::FileInfo> st = fs::Lstat(entry);
    if (!st) {
      // Not checked out: git has no working tree there to look into.
      const int err = st.error().Errno();
      if (err != ENOENT && err != ENOTDIR) out.complete = false;
      continue;
    }
    const std::string git_dir = gitDirOf(work, entry);
    if (git_dir.empty()) {
      out.complete = false;
      continue;
    }
    if (!contains(out.git_dirs, git_dir)) out.git_dirs.push_back(git_dir);
    searchSubmodules(client, ctx, base, work, depth + 1, out);
  }
}

// The filter driver names that the configuration files define.
std::vector<std::string> filterDriverNames(const Client& client, const Context& ctx, const Session& base,
                                           const std::vector<std::string>& config_files, bool& complete) {
  const std::string pattern = "^filter\\.";
  std::vector<std::string> names;
  auto add = [&](const platform::RunResult& r) {
    for (std::string& n : parseFilterDriverNames(r.output)) {
      if (!contains(names, n)) names.push_back(std::move(n));
    }
  };
  // The repository's own configuration with everything it includes.
  platform::RunResult own = run(client, ctx, base, {"config", "-z", "--get-regexp", pattern});
  // Exit status 1 means no such key: nothing to switch off.
  if (own.ok()) add(own);
  for (const std::string& file : config_files) {
    if (!fs::Lstat(file)) continue;
    platform::RunResult r =
        run(client, ctx, base, {"config", "-z", "--includes", "--file", file, "--get-regexp", pattern});
    if (r.ok()) {
      add(r);
    } else if (!r.status.error().Is(ErrorKind::ExitError) || !TrimSpace(r.output).empty()) {
      complete = false;
    }
  }
  return names;
}

}  // namespace

SubmoduleSearch findSubmodules(const Client& client, const Context& ctx, const Session& base,
                               const std::string& top) {
  SubmoduleSearch out;
  searchSubmodules(client, ctx, base, top, 0, out);
  return out;
}

std::vector<std::string> statusArgs(const Session& session, std::vector<std::string> args) {
  args.insert(args.begin(), "status");
  if (session.skip_submodule_trees) args.emplace_back("--ignore-submodules=dirty");
  return args;
}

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
  // Output is read, never shown on a terminal: besides color.ui (an argument of every
  // command), a command's own colour setting outranks it and would put escape sequences
  // into status codes and the diff summary.
  for (const char* key : {"color.status", "color.diff", "color.branch"}) config.Add(key, "never");
  // Subjects in UTF-8 whatever i18n.logOutputEncoding says: pages and the database
  // hold UTF-8.
  config.Add("i18n.logOutputEncoding", "UTF-8");
  // git compares ownership exceptions with the resolved path: a repository reached
  // through a symbolic link is trusted under both names.
  if (!probe.real_dir.empty() && probe.real_dir != dir) config.Add("safe.directory", probe.real_dir);

  if (probe.foreign && !probe.outside_any) {
    // No hook of another account's repository runs (a reading `git diff` refreshes the
    // index and so runs post-index-change; a checkout runs post-checkout and
    // reference-transaction). Nothing can exist below /dev/null, so git finds no hook
    // there; the user's own repositories keep their hooks.
    config.Add("core.hooksPath", "/dev/null");
    Session base = session;
    ConfigEnv base_config = config;
    base_config.AppendTo(base.env);
    std::vector<std::string> config_files;
    if (!probe.git_dir.empty()) collectModuleConfigs(path::Join(probe.git_dir, "modules"), 0, config_files);
    bool complete = true;
    if (!probe.top.empty()) {
      const SubmoduleSearch submodules = findSubmodules(client, ctx, base, probe.top);
      complete = submodules.complete;
      for (const std::string& git_dir : submodules.git_dirs) {
        const std::string file = path::Join(git_dir, "config");
        if (!contains(config_files, file)) config_files.push_back(file);
      }
    }
    // A filter driver named there would run its command during status, diff or
    // checkout; an empty command makes git leave the content as it is.
    for (const std::string& name : filterDriverNames(client, ctx, base, config_files, complete)) {
      const std::string prefix = "filter." + name + ".";
      config.Add(prefix + "clean", "");
      config.Add(prefix + "smudge", "");
      config.Add(prefix + "process", "");
      config.Add(prefix + "required", "false");
    }
    if (!complete) {
      // A submodule whose configuration could not be read is not looked into: diff and
      // checkout leave submodule trees alone and never recurse into them.
      session.skip_submodule_trees = true;
      config.Add("diff.ignoreSubmodules", "dirty");
      config.Add("submodule.recurse", "false");
    }
  }
  config.AppendTo(session.env);
  return session;
}

std::vector<std::string> commandArgs(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 8);
  argv.emplace_back("git");
  argv.emplace_back("-c");
  argv.emplace_back("safe.directory=" + dir);
  // A scanned repository may be anyone's: its own configuration must not name a
  // command that git then runs (core.fsmonitor runs during status).
  argv.emplace_back("-c");
  argv.emplace_back("core.fsmonitor=false");
  // Read output never carries colour, whatever the user's configuration says.
  argv.emplace_back("-c");
  argv.emplace_back("color.ui=never");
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
  if (isNotRepoOutput(r.output, r.status) || (!r.ok() && Contains(r.output, "Not a git repository"))) {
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
