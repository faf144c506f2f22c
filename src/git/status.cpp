#include <array>

#include "base/strings.h"
#include "git/internal.h"

namespace orvane::git {

namespace internal {

int64_t parseCounter(std::string_view text, std::string_view key) {
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return 0;
  std::string_view rest = text.substr(at + key.size());
  const size_t cut = rest.find_first_of(",]");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  long long value = 0;
  if (!ParseInt(TrimSpace(rest), value)) return 0;
  return value;
}

BranchHeader parseBranchHeader(std::string_view line) {
  if (HasPrefix(line, "##")) line.remove_prefix(2);
  line = TrimSpace(line);
  if (line.empty()) return {};

  for (std::string_view prefix :
       {std::string_view("No commits yet on "), std::string_view("Initial commit on ")}) {
    if (HasPrefix(line, prefix)) return {std::string(TrimSpace(line.substr(prefix.size()))), 0, 0};
  }
  for (std::string_view prefix :
       {std::string_view("HEAD detached at "), std::string_view("HEAD detached from "),
        std::string_view("HEAD (no branch)")}) {
    if (HasPrefix(line, prefix)) return {"(detached)", 0, 0};
  }

  std::string_view branch = line;
  if (const size_t dots = line.find("..."); dots != std::string_view::npos) {
    branch = line.substr(0, dots);
  } else if (const size_t blank = line.find(' '); blank != std::string_view::npos) {
    branch = line.substr(0, blank);
  }
  return {std::string(TrimSpace(branch)), parseCounter(line, "ahead "), parseCounter(line, "behind ")};
}

StatusV2 parseStatusV2(std::string_view text) {
  StatusV2 out;
  if (text.empty()) return out;
  out.status.IsRepo = true;
  for (std::string_view item : Split(text, std::string_view("\0", 1))) {
    if (item.empty()) continue;
    if (!HasPrefix(item, "# ")) {
      // Headers come first; the first entry (changed, unmerged, untracked) is enough.
      out.status.Dirty = true;
      break;
    }
    item.remove_prefix(2);
    const size_t blank = item.find(' ');
    const std::string_view key = item.substr(0, blank);
    const std::string_view value =
        blank == std::string_view::npos ? std::string_view() : item.substr(blank + 1);
    if (key == "branch.oid") {
      // "(initial)" before the first commit.
      if (value != "(initial)") out.head_oid = std::string(value);
    } else if (key == "branch.head") {
      out.status.Branch = std::string(value);
    } else if (key == "branch.ab") {
      // "+<ahead> -<behind>"; missing when the upstream is gone.
      long long ahead = 0, behind = 0;
      const std::vector<std::string_view> counts = Split(value, " ");
      if (counts.size() == 2 && HasPrefix(counts[0], "+") && HasPrefix(counts[1], "-") &&
          ParseInt(counts[0].substr(1), ahead) && ParseInt(counts[1].substr(1), behind)) {
        out.status.Ahead = ahead;
        out.status.Behind = behind;
      }
    }
  }
  return out;
}

}  // namespace internal

namespace {

// Lines of git's output: split at "\n", a "\r" before it dropped, no empty token after a final "\n", and a
// line of 64 KiB or more an error.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  // False at the end of the text or on an error (see Err()).
  bool Next(std::string_view& line) {
    if (rest_.empty() || !err_.has_value()) return false;
    const size_t nl = rest_.find('\n');
    const size_t length = nl == std::string_view::npos ? rest_.size() : nl;
    if (length >= kMaxLine) {
      err_ = Fail("bufio.Scanner: token too long", ErrorKind::Parse);
      return false;
    }
    line = rest_.substr(0, length);
    rest_.remove_prefix(nl == std::string_view::npos ? rest_.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }

  const Status& Err() const { return err_; }

 private:
  static constexpr size_t kMaxLine = size_t{64} * 1024;
  std::string_view rest_;
  Status err_;
};

}  // namespace

Result<RepoStatus> ParseStatusOutput(std::string_view text) {
  LineReader reader(text);
  std::string_view line;
  if (!reader.Next(line)) {
    if (!reader.Err()) return Fail(reader.Err().error());
    return RepoStatus{};
  }
  const internal::BranchHeader header = internal::parseBranchHeader(line);
  RepoStatus status;
  status.IsRepo = true;
  status.Branch = header.branch;
  status.Ahead = header.ahead;
  status.Behind = header.behind;
  while (reader.Next(line)) {
    if (!TrimSpace(line).empty()) {
      status.Dirty = true;
      break;
    }
  }
  if (!reader.Err()) return Fail(reader.Err().error());
  return status;
}

Result<Inspection> Client::Inspect(const Context& ctx, const std::string& dir,
                                   const std::optional<Commit>& known) const {
  const internal::Session session = internal::openSession(*this, ctx, dir);
  // One run gives the branch, the counts, whether anything changed, and the commit HEAD
  // points at; an upstream that is gone simply has no counts.
  std::optional<platform::RunResult> st = internal::runInRepository(
      *this, ctx, session, internal::statusArgs(session, {"--porcelain=v2", "--branch", "-z"}));
  if (!st) return Inspection{};
  if (!st->ok()) return Fail(internal::commandError("git status", st->output, st->status.error()));
  internal::StatusV2 parsed = internal::parseStatusV2(st->output);
  Inspection result;
  result.status = std::move(parsed.status);
  // No commit yet: nothing for git log to show.
  if (parsed.head_oid.empty()) return result;
  // A commit never changes: the one the caller knows by this hash is still what git log
  // would say.
  if (known && known->Hash == parsed.head_oid) {
    result.commit = *known;
    return result;
  }

  std::vector<std::string> args = internal::logArgs(1);
  // The very commit the status saw, even if HEAD moves in between.
  args.push_back(parsed.head_oid);
  args.emplace_back("--");
  platform::RunResult log = internal::run(*this, ctx, session, args);
  if (!log.ok()) {
    // git ran and refused (the commit is missing) or was killed at the limit: no newest
    // commit.
    if (log.status.error().Is(ErrorKind::ExitError)) return result;
    return FailWrap("git log", log.status.error());
  }
  if (auto commits = internal::parseCommitRecords(log.output); commits && commits->size() == 1) {
    result.commit = std::move(commits->front());
  }
  return result;
}

}  // namespace orvane::git
