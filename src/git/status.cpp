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

  for (std::string_view prefix : {std::string_view("No commits yet on "), std::string_view("Initial commit on ")}) {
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

}  // namespace internal

namespace {

// Lines of git's output: split at "\n", a "\r" before it dropped, no empty token after a final "\n", and a line of 64 KiB or more an error.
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

Result<Inspection> Client::Inspect(const Context& ctx, const std::string& dir) const {
  const internal::Session session = internal::openSession(*this, ctx, dir);
  std::optional<platform::RunResult> st =
      internal::runInRepository(*this, ctx, session, {"status", "--porcelain=v1", "-b"});
  if (!st) return Inspection{};
  if (!st->ok()) return Fail(internal::commandError("git status", st->output, st->status.error()));
  Inspection result;
  result.status = TRY(ParseStatusOutput(st->output));

  platform::RunResult log =
      internal::run(*this, ctx, session, {"log", "-n", "1", "--pretty=format:%H%x1f%s%x1f%cI"});
  if (!log.ok()) {
    // git ran and refused (no commit yet) or was killed at the limit: no newest commit.
    if (log.status.error().Is(ErrorKind::ExitError)) return result;
    return FailWrap("git log", log.status.error());
  }
  if (auto commit = ParseCommitLine(log.output)) result.commit = std::move(*commit);
  return result;
}

}  // namespace orvane::git
