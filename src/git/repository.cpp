// Finding out about the repository around a directory from the file system alone.
#include <array>
#include <cerrno>

#include "base/path.h"
#include "base/strings.h"
#include "git/internal.h"
#include "platform/fs.h"
#include "platform/system.h"

namespace orvane::git {

namespace internal {

namespace {

// GIT_* variables that name identities, configuration files, network and helper
// settings or output; none of them changes which repository git finds for a directory.
// Any other GIT_* variable leaves the answer to git.
constexpr std::array<std::string_view, 14> kNeutralGitVariables = {
    "GIT_CONFIG_GLOBAL",
    "GIT_CONFIG_SYSTEM",
    "GIT_CONFIG_NOSYSTEM",
    "GIT_CONFIG_COUNT",
    "GIT_CONFIG_PARAMETERS",
    "GIT_TERMINAL_PROMPT",
    "GIT_PAGER",
    "GIT_EDITOR",
    "GIT_SEQUENCE_EDITOR",
    "GIT_ASKPASS",
    "GIT_EXEC_PATH",
    "GIT_MERGE_VERBOSITY",
    "GIT_FLUSH",
    "GIT_ALLOW_PROTOCOL",
};
constexpr std::array<std::string_view, 11> kNeutralGitPrefixes = {
    "GIT_AUTHOR_", "GIT_COMMITTER_", "GIT_SSL_", "GIT_HTTP_",       "GIT_CURL_",         "GIT_PROXY_",
    "GIT_SSH",     "GIT_TRACE",      "GIT_LFS_", "GIT_CONFIG_KEY_", "GIT_CONFIG_VALUE_",
};

// The cap on a ".git" file ("gitdir: <path>"), which is one short line.
constexpr size_t kMaxGitFileBytes = 4096;

enum class Lookup { Absent, Present, Unknown };

Lookup lookupEntry(const std::string& p, fs::FileInfo& st) {
  Result<fs::FileInfo> info = fs::Lstat(p);
  if (info) {
    st = *info;
    return Lookup::Present;
  }
  const int err = info.error().Errno();
  return err == ENOENT || err == ENOTDIR ? Lookup::Absent : Lookup::Unknown;
}

bool ownedByAnother(const fs::FileInfo& st) { return st.foreign_owner; }

bool ownedByAnother(const std::string& p) {
  Result<fs::FileInfo> info = fs::Stat(p);
  return info && ownedByAnother(*info);
}

}  // namespace

std::string gitDirOf(const std::string& top, const std::string& entry) {
  Result<fs::FileInfo> info = fs::Stat(entry);
  if (!info) return {};
  if (info->is_dir) return entry;
  Result<std::string> text = fs::ReadRegularFile(entry, kMaxGitFileBytes);
  if (!text) return {};
  std::string_view line = TrimSpace(*text);
  if (!HasPrefix(line, "gitdir:")) return {};
  const std::string target(TrimSpace(line.substr(7)));
  if (target.empty()) return {};
  return path::IsAbs(target) ? path::Clean(target) : path::Join(top, target);
}

bool gitEnvironmentSteersDiscovery() {
  for (const std::string& e : platform::EnvironmentEntries()) {
    std::string_view entry(e);
    if (!HasPrefix(entry, "GIT_")) continue;
    const std::string_view name = entry.substr(0, entry.find('='));
    bool neutral = false;
    for (std::string_view known : kNeutralGitVariables) neutral = neutral || name == known;
    for (std::string_view prefix : kNeutralGitPrefixes) neutral = neutral || HasPrefix(name, prefix);
    if (!neutral) return true;
  }
  return false;
}

RepoProbe probeRepository(const std::string& dir) {
  RepoProbe probe;
  Result<std::string> resolved = fs::RealPath(dir);
  if (!resolved) return probe;
  probe.real_dir = *resolved;
  Result<fs::FileInfo> top = fs::Stat(probe.real_dir);
  if (!top || !fs::CanEnter(probe.real_dir)) {
    // git could not even start in it; whatever it says is git's to say.
    return probe;
  }
  probe.foreign = ownedByAnother(*top);
  fs::FileInfo st;

  bool doubt = false;
  std::string level = probe.real_dir;
  while (true) {
    const std::string entry = path::Join(level, ".git");
    const Lookup git_entry = lookupEntry(entry, st);
    if (git_entry == Lookup::Present) {
      probe.foreign = probe.foreign || ownedByAnother(st) || ownedByAnother(entry) || ownedByAnother(level);
      probe.git_dir = gitDirOf(level, entry);
      probe.top = level;
      if (!probe.git_dir.empty()) probe.foreign = probe.foreign || ownedByAnother(probe.git_dir);
      return probe;
    }
    // A folder holding HEAD may itself be a git directory (a bare repository).
    const Lookup head = lookupEntry(path::Join(level, "HEAD"), st);
    if (head == Lookup::Present) {
      probe.foreign = probe.foreign || ownedByAnother(level);
      return probe;
    }
    if (git_entry == Lookup::Unknown || head == Lookup::Unknown) doubt = true;
    const std::string parent = path::Dir(level);
    if (parent == level) break;  // the root ("/", or a drive's "C:\\")
    level = parent;
  }
  probe.outside_any = !doubt && !gitEnvironmentSteersDiscovery();
  return probe;
}

std::vector<std::string> parseFilterDriverNames(std::string_view output) {
  std::vector<std::string> names;
  for (std::string_view item : Split(output, std::string_view("\0", 1))) {
    // Each item is "<key>\n<value>" (or only "<key>"); the key is
    // "filter.<name>.<variable>" and the name may hold dots itself.
    const std::string_view key = item.substr(0, item.find('\n'));
    if (!HasPrefix(key, "filter.")) continue;
    const size_t last_dot = key.rfind('.');
    if (last_dot <= 7) continue;
    std::string name(key.substr(7, last_dot - 7));
    bool seen = false;
    for (const std::string& n : names) seen = seen || n == name;
    if (!seen) names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> parseGitlinkPaths(std::string_view output) {
  std::vector<std::string> paths;
  for (std::string_view item : Split(output, std::string_view("\0", 1))) {
    // "<mode> <object> <stage>\t<path>"; a gitlink has mode 160000.
    const size_t tab = item.find('\t');
    if (tab == std::string_view::npos || !HasPrefix(item, "160000 ")) continue;
    std::string p(item.substr(tab + 1));
    bool seen = false;
    for (const std::string& have : paths) seen = seen || have == p;
    if (!seen && !p.empty()) paths.push_back(std::move(p));
  }
  return paths;
}

std::vector<std::string> parseConfigValues(std::string_view output) {
  std::vector<std::string> values;
  for (std::string_view item : Split(output, std::string_view("\0", 1))) {
    const size_t nl = item.find('\n');
    if (nl == std::string_view::npos || nl + 1 == item.size()) continue;
    values.emplace_back(item.substr(nl + 1));
  }
  return values;
}

}  // namespace internal

bool OutsideAnyRepository(const std::string& dir) {
  if (!internal::probeRepository(dir).outside_any) return false;
  // Without git every project gets git's start error, as it always has.
  return platform::LookPath("git").has_value();
}

}  // namespace orvane::git
