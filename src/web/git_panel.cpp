// The git panel of the project page and the branch actions its forms send.

#include "base/strings.h"
#include "base/utf8.h"
#include "platform/fs.h"
#include "web/flash.h"
#include "web/project.h"
#include "web/server_context.h"
#include "web/since.h"

namespace orvane::web::internal {

namespace {

// The texts shown in place of the panel, one for each check or git call in handleProjectGit that
// can end it early.
constexpr std::string_view kNoRepository = "Dieses Projekt ist kein Git-Repository.";
constexpr std::string_view kPathUnreachable =
    "Der Projektpfad ist momentan nicht erreichbar. Bitte Laufwerk oder Netzwerkfreigabe prüfen und die "
    "Projekte neu scannen.";
constexpr std::string_view kNotADirectory =
    "Der gespeicherte Projektpfad ist kein Verzeichnis. Bitte die Projekte neu scannen.";
constexpr std::string_view kBranchesFailed =
    "Git-Informationen konnten nicht geladen werden. Bitte den Projektpfad prüfen und die Projekte neu "
    "scannen.";
constexpr std::string_view kLogFailed =
    "Git-Informationen konnten nicht geladen werden. Bitte das Repository prüfen.";
constexpr std::string_view kChangesFailed =
    "Der Git-Arbeitsbaum konnte nicht gelesen werden. Bitte das Repository prüfen.";
constexpr std::string_view kDiffFailed =
    "Die Git-Diff-Zusammenfassung konnte nicht geladen werden. Bitte das Repository prüfen.";

// Upper limit handed to git.Log, which bounds the commit list however long the history is.
constexpr int kPanelCommits = 20;

// text for a page declared UTF-8: git gives paths, branch names and diff lines as
// stored, and each byte that is no valid UTF-8 is shown as U+FFFD.
std::string shown(std::string_view text) {
  if (utf8::Valid(text)) return std::string(text);
  std::string out;
  // A replaced byte grows from one byte to the three of U+FFFD, so the 8 spare bytes cover four
  // replacements before the string has to grow again.
  out.reserve(text.size() + 8);
  while (!text.empty()) {
    size_t size = 0;
    const char32_t r = utf8::DecodeRune(text, size);
    // A U+FFFD that really stands in the text decodes to the same rune but with size 3. Only size
    // 1 marks an invalid byte, so "a", FF, "b" gives "a", U+FFFD, "b".
    if (r == utf8::kRuneError && size == 1) {
      utf8::AppendRune(out, utf8::kRuneError);
    } else {
      out.append(text.substr(0, size));
    }
    // The loop ends because each round takes off the bytes just decoded; a bad byte costs one, and
    // decoding resumes right after it.
    text.remove_prefix(size);
  }
  return out;
}

// The note beside "Branches": the current branch, else what HEAD is (detached, a rebase,
// a bisect) in git's words, else "-".
std::string currentState(const git::BranchList& branches) {
  if (!branches.current.empty()) return shown(branches.current);
  if (!branches.state.empty()) return shown(branches.state);
  return "-";
}

}  // namespace

// Gives an ordinary page with the message and the project's path, so a git problem is not passed
// on as an error; only a failed rendering is.
PageResult renderGitUnavailable(const ServerContext& server, std::string_view message,
                                const project::Project& project) {
  mustache::data view;
  view.set("path", project.Path);
  view.set("message", std::string(message));
  std::string html = TRY(server.templates.Render("git-unavailable", std::move(view)));
  return HtmlPage(std::move(html));
}

// Collects everything the panel needs before it builds the view, and the first step that fails
// swaps the whole panel for its message, so a half-filled one is never rendered. The steps that
// need no git come first.
PageResult handleProjectGit(const ServerContext& server, PageRequest& request, const project::Project& p) {
  if (!p.Git.IsRepo) return renderGitUnavailable(server, kNoRepository, p);
  // Stat runs before git so that a missing drive or share gets its own advice instead of a general
  // git failure.
  Result<fs::FileInfo> info = fs::Stat(p.Path);
  if (!info) return renderGitUnavailable(server, kPathUnreachable, p);
  if (!info->is_dir) return renderGitUnavailable(server, kNotADirectory, p);

  const Context& ctx = request.Ctx();
  const git::Client& git = server.git_client;
  auto branches = git.Branches(ctx, p.Path);
  if (!branches) return renderGitUnavailable(server, kBranchesFailed, p);
  auto commits = git.Log(ctx, p.Path, kPanelCommits);
  if (!commits) return renderGitUnavailable(server, kLogFailed, p);
  auto changed = git.ChangedFiles(ctx, p.Path);
  if (!changed) return renderGitUnavailable(server, kChangesFailed, p);
  auto diff = git.DiffSummary(ctx, p.Path);
  if (!diff) return renderGitUnavailable(server, kDiffFailed, p);

  mustache::data view;
  view.set("address", projectAddress(p.ID));
  // This flag comes with the project record, while the change list below was read from git during
  // this request, so the two can differ.
  view.set("dirty", p.Git.Dirty);
  view.set("current_branch", currentState(*branches));
  mustache::data branch_list = mustache::data::type::list;
  for (const auto& name : branches->branches) {
    mustache::data item;
    item.set("name", shown(name));
    // Compares the names as git gave them, not as shown: two names that differ only in an invalid
    // byte look the same after shown(). When the current branch is empty, as with a detached HEAD,
    // no entry is selected.
    item.set("selected", name == branches->current);
    branch_list.push_back(item);
  }
  view.set("branches", branch_list);
  view.set("has_changes", !changed->empty());
  view.set("change_count", std::to_string(changed->size()));
  mustache::data change_list = mustache::data::type::list;
  for (const auto& file : *changed) {
    mustache::data item;
    item.set("status", shown(file.Status));
    item.set("path", shown(file.Path));
    change_list.push_back(item);
  }
  view.set("changes", change_list);
  view.set("has_diff", !diff->empty());
  view.set("diff", shown(*diff));
  view.set("has_commits", !commits->empty());
  mustache::data commit_list = mustache::data::type::list;
  for (const auto& commit : *commits) {
    mustache::data item;
    // A git hash is made of hex digits, so it needs no shown(), unlike the subject, which can hold
    // any bytes.
    item.set("hash", commit.Hash);
    item.set("subject", shown(commit.Subject));
    item.set("committed", localIsoMinute(commit.Committed));
    commit_list.push_back(item);
  }
  view.set("commits", commit_list);
  std::string html = TRY(server.templates.Render("git-panel", std::move(view)));
  return HtmlPage(std::move(html));
}

// Answers with a redirect to the project page in each case, so that reloading the page does not
// send the form again. The outcome travels as a flash message: creating "dev" adds
// flash_kind=success&flash=Branch%20erstellt%3A%20dev.
PageResult handleBranchAction(const ServerContext& server, PageRequest& request, const project::Project& p) {
  const std::string& id = p.ID;
  const std::string target = projectAddress(id);
  const std::string branch(TrimSpace(request.FormValue("branch")));
  // Unlike the branch name, the mode is not trimmed; it has to match one of the two words exactly.
  const std::string mode = request.FormValue("mode");
  if (mode == "create") {
    return finishWithFlash(server.projects.CreateBranch(request.Ctx(), id, branch), target,
                           "Branch erstellt: " + branch, target);
  }
  if (mode == "checkout") {
    return finishWithFlash(server.projects.CheckoutBranch(request.Ctx(), id, branch), target,
                           "Branch-Aktion erfolgreich: " + branch, target);
  }
  // An unknown or empty mode ends here before any project operation is called.
  return redirectWithFlash(target, "error", "ungueltige Branch-Aktion");
}

// Follows the same pattern as handleBranchAction: the trimmed action goes to Launch, and success
// and failure both lead back to the project page. The success text is built beforehand and ignored
// when Launch fails.
PageResult handleOpenProject(const ServerContext& server, PageRequest& request, const project::Project& p) {
  const std::string& id = p.ID;
  const std::string target = projectAddress(id);
  const std::string action(TrimSpace(request.FormValue("action")));
  return finishWithFlash(server.projects.Launch(request.Ctx(), id, action), target,
                         "Projekt geoeffnet: " + action, target);
}

}  // namespace orvane::web::internal
