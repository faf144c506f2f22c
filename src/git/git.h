// The git client: every piece of knowledge about a repository comes from running the
// `git` executable in the project directory and reading its text output.
//
// Each command runs through one runner: "git -c safe.directory=<dir>
// -c core.fsmonitor=false -c color.ui=never --no-optional-locks <args>", in <dir>, with
// the inherited environment, no input, combined output, and a time limit of
// Client::Timeout. The settings keep a scan safe and right on repositories the user did
// not write:
//   - safe.directory accepts a repository of another account for this one command,
//     under the path as given and, when a symbolic link leads there, under the resolved
//     path too (git compares the resolved one);
//   - no command named in a repository's own configuration runs: core.fsmonitor is off,
//     log.showSignature is off (it runs gpg.program, and the user's own setting would
//     put gpg's text before the commit line), diff runs with --no-ext-diff and
//     --no-textconv. In a repository that belongs to another account, besides, no hook
//     runs (core.hooksPath leads nowhere), and every filter driver that its configuration
//     or the configuration of any of its submodules names gets an empty clean, smudge
//     and process command and required=false, so git leaves file contents as they are.
//     The submodules are found through the index's gitlinks, ".gitmodules" and each
//     one's own ".git" (folder or "gitdir:" file), at any depth; when one cannot be
//     found for certain, status and diff leave the submodules' working trees alone.
//     The names come from `git ls-files` and `git config`, which run nothing; a
//     repository of the user's own costs no extra command and keeps its hooks;
//   - output carries no colour (color.ui and each command's own colour setting are
//     "never") and subjects come in UTF-8 (i18n.logOutputEncoding); paths and branch
//     names keep git's bytes, valid UTF-8 or not;
//   - a background status never takes the index lock that the user's git commands need;
//   - git speaks English (LC_ALL=C, LANGUAGE removed), so its "not a git repository" is
//     recognised whatever the user's language; paths and subjects keep their bytes.
// Settings other than safe.directory, core.fsmonitor and color.ui reach git through
// GIT_CONFIG_COUNT/GIT_CONFIG_KEY_<n>/GIT_CONFIG_VALUE_<n>, which git also hands on to
// the commands it starts for submodules.
//
// A Client holds only its time limit; it may be copied and used from any number of
// threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace orvane::git {

using Duration = std::chrono::steady_clock::duration;

// The limit every client in the system is made with; also used for a zero or negative
// Client::Timeout.
inline constexpr Duration kDefaultTimeout = std::chrono::seconds(5);

// One commit as `git log` reports it.
struct Commit {
  std::string Hash;     // the full commit hash
  std::string Subject;  // the first line of the message
  Time Committed;       // the committer date, keeping its own UTC offset

  friend bool operator==(const Commit&, const Commit&) = default;
};

// What `git status` says about a working tree.
struct RepoStatus {
  bool IsRepo = false;
  std::string Branch;  // "(detached)" for a detached HEAD
  bool Dirty = false;
  int64_t Ahead = 0;
  int64_t Behind = 0;

  friend bool operator==(const RepoStatus&, const RepoStatus&) = default;
};

// One line of `git status --short`.
struct ChangedFile {
  std::string Status;  // the two status columns without blanks: "M", "A", "??", "MM"
  std::string Path;    // as git prints it; a rename keeps "old -> new"

  friend bool operator==(const ChangedFile&, const ChangedFile&) = default;
};

// The result of Inspect: the status and the newest commit, if there is one.
struct Inspection {
  RepoStatus status;
  std::optional<Commit> commit;
};

// The result of Branches: local branch names in git's order, and the current branch
// ("" when HEAD is detached or the directory is no repository).
struct BranchList {
  std::vector<std::string> branches;
  std::string current;
  // What HEAD is when no branch is checked out (a detached HEAD, a rebase or a bisect),
  // in git's words: "(HEAD detached at 86a7db8)", "(no branch, rebasing topic)"; ""
  // otherwise.
  std::string state;
};

struct Client {
  Duration Timeout = kDefaultTimeout;

  // The status and newest commit of the working tree at dir, from one `git status
  // --porcelain=v2 --branch` run and, unless HEAD's commit is known's, one `git log`
  // run. known is the newest commit an earlier inspection found; when HEAD still points
  // at it, it is the answer (a commit never changes) and git log is not run. A
  // directory outside any git working tree gives IsRepo false and no error; a
  // repository without commits gives its status and no commit. Fails with "git status:
  // <run error>[: <output>]" when the status command fails otherwise (git missing,
  // killed at the limit), and with "git log: <error>" when the log command cannot start.
  [[nodiscard]] Result<Inspection> Inspect(const Context& ctx, const std::string& dir,
                                           const std::optional<Commit>& known = std::nullopt) const;

  // Local branches (refs/heads only, never a pseudo-entry such as "(HEAD detached at
  // ...)"), the current one, and HEAD's state when no branch is checked out. Not a
  // repository: empty lists, no error. Fails with "git branch list: ..." or "git branch
  // current: ...".
  [[nodiscard]] Result<BranchList> Branches(const Context& ctx, const std::string& dir) const;

  // Up to count newest commits, newest first (count <= 0 means 20). Not a repository,
  // no commits yet, or killed at the limit: an empty list, no error. Fails with
  // "git log: <error>" when git cannot start, or with the commit parser's error.
  [[nodiscard]] Result<std::vector<Commit>> Log(const Context& ctx, const std::string& dir, int count) const;

  // The changed and untracked files of `git status --short`, in git's order. Not a
  // repository: empty, no error. Fails with "git status files: ...".
  [[nodiscard]] Result<std::vector<ChangedFile>> ChangedFiles(const Context& ctx,
                                                              const std::string& dir) const;

  // `git diff --stat -- .` trimmed: the unstaged changes below dir, "" when none. Not
  // a repository: "", no error. Fails with "git diff summary: ...".
  [[nodiscard]] Result<std::string> DiffSummary(const Context& ctx, const std::string& dir) const;

  // Switches to an existing branch. The name must pass ValidateBranchName first (its
  // error is returned and git is not run). Fails with "git checkout \"<name>\": <git's
  // output, trimmed>".
  [[nodiscard]] Status CheckoutBranch(const Context& ctx, const std::string& dir,
                                      const std::string& branch) const;

  // Creates a branch at HEAD and switches to it; validation as CheckoutBranch. Fails with
  // "git checkout -b \"<name>\": <git's output, trimmed>".
  [[nodiscard]] Status CreateBranch(const Context& ctx, const std::string& dir,
                                    const std::string& branch) const;
};

// True only when git, asked in dir, is certain to answer "not a git repository", found
// without running it: git is on PATH, no folder from dir (links resolved) up to "/" has
// a ".git" entry or a "HEAD" entry, each of them could be looked at, and no environment
// variable that steers git's search (GIT_DIR, GIT_WORK_TREE, GIT_CEILING_DIRECTORIES, ...)
// is set. False whenever there is any doubt; then ask git.
bool OutsideAnyRepository(const std::string& dir);

// Reads `git status --porcelain=v1 -b` output: empty text gives a zero status (IsRepo
// false); otherwise the branch header, ahead and behind counts, and Dirty when any later
// line is not blank. Fails with "bufio.Scanner: token too long" (kind Parse) when a line
// that must be read is 64 KiB or longer.
[[nodiscard]] Result<RepoStatus> ParseStatusOutput(std::string_view text);

// Reads one "hash 0x1F subject 0x1F committer-date" line. Fails with "invalid commit
// line" unless there are exactly three parts, or with the RFC 3339 parser's error.
[[nodiscard]] Result<Commit> ParseCommitLine(std::string_view line);

// Reads every non-blank line with ParseCommitLine, in order; the first failing line
// fails the whole parse.
[[nodiscard]] Result<std::vector<Commit>> ParseCommitLog(std::string_view text);

// Success when the name may be handed to git as a branch name; otherwise an Invalid
// error with one of the seven branch-name messages, first failing rule wins.
// An accepted name never starts with "-", is no revision expression and does not start
// with "refs/" (git would make "refs/heads/refs/...", a name that reads as another ref).
[[nodiscard]] Status ValidateBranchName(std::string_view name);

// The branch names of a listing: lines trimmed, empty ones dropped, git's order kept.
std::vector<std::string> ParseBranchList(std::string_view text);

}  // namespace orvane::git
