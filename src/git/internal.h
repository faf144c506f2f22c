// The private parts of the git client, declared here so the tests can pin
// them down. Not for use outside src/git.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "git/git.h"
#include "platform/process.h"

namespace orvane::git::internal {

// What the file system says about the repository around a directory, found without
// running git.
struct RepoProbe {
  // The directory with every symbolic link resolved; empty when it cannot be resolved.
  std::string real_dir;
  // True only when no folder from the directory up to "/" has a ".git" entry or a
  // "HEAD" entry (the mark of a bare repository or a git directory), every one of them
  // could be asked, and no environment variable that steers git's search is set.
  bool outside_any = false;
  // True when the directory, the folder holding the ".git" entry or the entry itself
  // belongs to another account: its configuration is not the user's own.
  bool foreign = false;
  // The repository's git directory when the ".git" entry was found (a directory, or the
  // target of a "gitdir:" file); empty otherwise.
  std::string git_dir;
  // The folder holding that ".git" entry: the top of the working tree.
  std::string top;
};

// The git directory a ".git" entry in the working tree top stands for: the entry itself
// when it is a directory, the target of its "gitdir:" line when it is a file; empty when
// it is neither or cannot be read.
std::string gitDirOf(const std::string& top, const std::string& entry);

// Looks at dir and the folders above it (after resolving links, as git itself does).
RepoProbe probeRepository(const std::string& dir);

// True when the process environment holds a variable that changes where git looks for
// a repository (GIT_DIR, GIT_WORK_TREE, GIT_CEILING_DIRECTORIES, ...): every GIT_*
// variable except those known only to set identities, configuration files, network
// settings, helpers or tracing.
bool gitEnvironmentSteersDiscovery();

// The filter driver names defined in "git config -z --get-regexp" output.
std::vector<std::string> parseFilterDriverNames(std::string_view output);

// The paths of the gitlinks (mode 160000) in "git ls-files -z --stage" output.
std::vector<std::string> parseGitlinkPaths(std::string_view output);

// The values of "git config -z --get-regexp" output ("<key>\n<value>" items).
std::vector<std::string> parseConfigValues(std::string_view output);

// The git directories of the submodules checked out below a working tree, at any depth,
// found from the paths of the index's gitlinks and of ".gitmodules" and each one's own
// ".git" (a folder in the old layout, a "gitdir:" file in the new one). complete is
// false when a submodule's git directory could not be found for certain.
struct SubmoduleSearch {
  std::vector<std::string> git_dirs;
  bool complete = true;
};

// What every command of one operation in dir shares: the directory and the additions to
// the child's environment (English messages; configuration set through
// GIT_CONFIG_COUNT: no signature display, the resolved directory trusted as well, and,
// in a repository of another account, every filter driver its configuration names
// switched off).
struct Session {
  std::string dir;
  std::vector<std::string> env;
  // In a repository of another account whose submodules could not all be found: status
  // and diff leave the submodules' working trees alone (--ignore-submodules=dirty), as
  // their configuration could name a command that is not switched off.
  bool skip_submodule_trees = false;
};

// The session of one operation; for a repository of another account this runs
// `git ls-files` and `git config` to find the submodules and read the filter driver
// names (of the repository and of its submodules), which runs no command named in that
// configuration.
Session openSession(const Client& client, const Context& ctx, const std::string& dir);

// The submodules below the working tree top (see SubmoduleSearch); base is the session
// whose environment the `git ls-files` and `git config` runs take.
SubmoduleSearch findSubmodules(const Client& client, const Context& ctx, const Session& base,
                               const std::string& top);

// The status arguments of a session: "status", then args, then
// "--ignore-submodules=dirty" when the session leaves submodule trees alone.
std::vector<std::string> statusArgs(const Session& session, std::vector<std::string> args);

// The argument vector of one git command in dir, program name first:
// git -c safe.directory=<dir> -c core.fsmonitor=false -c color.ui=never
//     --no-optional-locks <args...>
std::vector<std::string> commandArgs(const std::string& dir, const std::vector<std::string>& args);

// Runs one git command in the session's directory under the client's time limit (5
// seconds when it is zero or negative) and the caller's context; returns the combined
// output and the outcome.
platform::RunResult run(const Client& client, const Context& ctx, const Session& session,
                        const std::vector<std::string>& args);

// A read-only command whose answer outside any repository is "nothing": nullopt when git
// says the directory is in no repository, otherwise the run (successful or not) for the
// caller to word.
std::optional<platform::RunResult> runInRepository(const Client& client, const Context& ctx,
                                                   const Session& session,
                                                   const std::vector<std::string>& args);

// "<label>: <err>: <trimmed output>", or "<label>: <err>" when the output is blank;
// err stays the cause.
Error commandError(std::string_view label, std::string_view output, const Error& err);

// True when the run failed and its output says "not a git repository".
bool isNotRepoOutput(std::string_view output, const Status& status);

// What the header lines of "git status --porcelain=v2 --branch -z" say: the status
// (branch "(detached)" for a detached HEAD, the branch name for an unborn one) and the
// commit HEAD points at ("" before the first commit).
struct StatusV2 {
  RepoStatus status;
  std::string head_oid;
};

// Reads "git status --porcelain=v2 --branch -z" output: IsRepo true, branch from
// branch.head, ahead and behind from branch.ab (0 when there is no upstream or it is
// gone), Dirty when any entry follows the headers. Empty text gives a zero status.
StatusV2 parseStatusV2(std::string_view text);

// Reads "hash NUL subject NUL committer-date" records separated by NUL (git log -z with
// %x00 between the fields), in order; fails with "invalid commit line" when the fields
// do not come in threes, or with the RFC 3339 parser's error.
[[nodiscard]] Result<std::vector<Commit>> parseCommitRecords(std::string_view text);

// The log arguments that print commits as parseCommitRecords reads them.
std::vector<std::string> logArgs(int count);

struct BranchHeader {
  std::string branch;
  int64_t ahead = 0;
  int64_t behind = 0;

  friend bool operator==(const BranchHeader&, const BranchHeader&) = default;
};

// Branch, ahead and behind from the "## ..." header of `git status -b`.
BranchHeader parseBranchHeader(std::string_view line);

// The integer after the first occurrence of key, up to "," or "]"; 0 when key is
// missing or the text is no integer.
int64_t parseCounter(std::string_view text, std::string_view key);

}  // namespace orvane::git::internal
