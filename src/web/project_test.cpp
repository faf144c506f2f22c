#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/path.h"
#include "git_repo.h"
#include "platform/fs.h"
#include "special_files.h"
#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using orvane::testing::FakeProgram;
using orvane::testing::GitIsolation;
using orvane::testing::GitRepo;
using orvane::testing::ScopedEnv;
using testing::Answer;
using testing::ServerFixture;

// Holds the stored project and the address of its page. Tests that change the record must keep its
// ID, since page_ is built from it once.
class ProjectPageTest : public ServerFixture {
 protected:
  void SetUp() override {
    // Set before the base SetUp runs, as OpenProjectTest does with its launcher. The files panel
    // test relies on this name being ignored.
    cfg_.Scanner.IgnoreDirs = {"node_modules"};
    ServerFixture::SetUp();
    project_ = MakeProject("alpha");
    Store({project_});
    page_ = "/projects/" + project_.ID;
  }
  void WriteFile(const std::string& rel, const std::string& content) {
    // Makes the parent folders first, so a nested name such as "src/main.go" works in a fresh
    // project.
    std::filesystem::create_directories(std::filesystem::path(project_.Path + "/" + rel).parent_path());
    // A fatal assertion ends only the function it stands in: after a failed write the test is
    // marked as failed but runs on.
    ASSERT_TRUE(fs::WriteFile(project_.Path + "/" + rel, content).has_value());
  }
  project::Project project_;
  std::string page_;
};

// Paths that do not have exactly one named segment below the ID fall back to the page itself:
// "/git/more" shows the project, not the git panel.
TEST_F(ProjectPageTest, OnlyExactlyTwoSegmentsFormASubPath) {
  for (const std::string& target :
       {page_, page_ + "/", page_ + "//", page_ + "/git/more", page_ + "/a/b/c"}) {
    Answer answer = Get(target);
    EXPECT_EQ(answer.status, 200) << target;
    EXPECT_NE(answer.body.find("<h1 title=\"alpha\">alpha</h1>"), std::string::npos) << target;
    EXPECT_NE(answer.body.find("alpha · Orvane"), std::string::npos) << target;
  }
  Answer posted = Post(page_, "x=1");
  EXPECT_EQ(posted.status, 200);
  EXPECT_NE(posted.body.find("<h1 title=\"alpha\">alpha</h1>"), std::string::npos);
}

// One unknown segment below a project is a 404, unlike the deeper paths that fall back to the
// page. The method counts too: "/open" is only posted to and "/files" only fetched, and the wrong
// method gives 404 here, not 405.
TEST_F(ProjectPageTest, UnknownProjectsAndSubPathsAnswer404) {
  for (const std::string& target : {std::string("/projects/"), std::string("/projects/nope"),
                                    std::string("/projects/nope/git"), page_ + "/open", page_ + "/unknown"}) {
    Answer answer = Get(target);
    EXPECT_EQ(answer.status, 404) << target;
    EXPECT_EQ(answer.body, "404 page not found\n") << target;
  }
  EXPECT_EQ(Post(page_ + "/files", "").status, 404);
  EXPECT_EQ(Post(page_ + "/unknown", "").status, 404);
}

TEST_F(ProjectPageTest, PageLoadsItsPanelsFromTheProgramItself) {
  Answer answer = Get(page_);
  EXPECT_NE(answer.body.find("hx-get=\"" + page_ + "/git\""), std::string::npos);
  EXPECT_NE(answer.body.find("hx-get=\"" + page_ + "/todo\""), std::string::npos);
  EXPECT_NE(answer.body.find("hx-get=\"" + page_ + "/files\""), std::string::npos);
  EXPECT_NE(answer.body.find("<script src=\"/assets/htmx.org@"), std::string::npos);
  // A tag without attributes would be an inline script, which the page's policy "script-src
  // 'self'" keeps from running.
  EXPECT_EQ(answer.body.find("<script>"), std::string::npos);
  // No absolute address at all, so the page loads nothing from another host.
  EXPECT_EQ(answer.body.find("https://"), std::string::npos);
  EXPECT_NE(answer.body.find(page_ + "/download?format=tar.gz"), std::string::npos);
}

TEST_F(ProjectPageTest, ReadmeIsReadAtRequestTimeAndItsNoteFollowsTheScan) {
  Answer none = Get(page_);
  EXPECT_NE(none.body.find("Keine README gefunden."), std::string::npos);
  EXPECT_NE(none.body.find("README.md"), std::string::npos);  // the stored path says so

  WriteFile("README.md", "");
  // The file exists now but is empty, and handleProjectPage treats empty text as no README.
  EXPECT_NE(Get(page_).body.find("Keine README gefunden."), std::string::npos);

  WriteFile("README.md", "# Hallo\n\n- eins\n\n<script>alert(1)</script>\n");
  Answer shown = Get(page_);
  EXPECT_NE(shown.body.find("<h1>Hallo</h1>"), std::string::npos) << shown.body;
  EXPECT_NE(shown.body.find("<li>eins</li>"), std::string::npos);
  // Holds whether the renderer escapes the raw tag or drops it; what matters is that no live
  // script element reaches the page.
  EXPECT_EQ(shown.body.find("<script>alert"), std::string::npos);

  project::Project unscanned = project_;
  // Only the stored path is cleared while the file stays on disk, so the note says there is none
  // and the text still appears.
  unscanned.ReadmePath.clear();
  Store({unscanned});
  Answer note = Get(page_);
  EXPECT_NE(note.body.find("Nicht vorhanden"), std::string::npos);
  EXPECT_NE(note.body.find("<h1>Hallo</h1>"), std::string::npos);
}

// A README that is no regular file is not read: a named pipe would hold the request
// until some writer came.
TEST_F(ProjectPageTest, ReadmeThatIsAPipeShowsNone) {
  ASSERT_TRUE(orvane::testing::MakeFifo(project_.Path + "/README.md"));
  EXPECT_NE(Get(page_).body.find("Keine README gefunden."), std::string::npos);
}

// A directory of that name is no regular file either, so loadReadme gives empty text and the page
// answers as usual.
TEST_F(ProjectPageTest, ReadmeThatIsAFolderShowsNone) {
  std::filesystem::create_directories(project_.Path + "/README.md");
  EXPECT_NE(Get(page_).body.find("Keine README gefunden."), std::string::npos);
}

// Only the README's first MiB is shown, with a note that it was cut.
TEST_F(ProjectPageTest, ReadmeIsShownUpToItsFirstMiB) {
  const std::string line = "- " + std::string(98, 'x') + "\n";  // 100 bytes
  std::string big;
  while (big.size() < (size_t{3} << 20)) big += line;
  // The heading lies within the first MiB and the last line beyond 3 MiB, so finding one without
  // the other shows that the file's beginning was kept.
  WriteFile("README.md", "# Groß\n" + big + "- letzte Zeile\n");
  Answer cut = Get(page_);
  EXPECT_NE(cut.body.find("<h1>Groß</h1>"), std::string::npos);
  EXPECT_NE(cut.body.find("README gekürzt"), std::string::npos);
  EXPECT_EQ(cut.body.find("letzte Zeile"), std::string::npos);
  // Leaves room for the markup around 1 MiB of text, yet lies below what the whole file of more
  // than 3 MiB would need.
  EXPECT_LT(cut.body.size(), size_t{2} << 20);

  // A short README must not carry the note, or the check above would pass on a page that always
  // shows it.
  WriteFile("README.md", "# Klein\n");
  EXPECT_EQ(Get(page_).body.find("README gekürzt"), std::string::npos);
}

// The README is the project's own file: a link that leads out of the project shows
// nothing, one to another file of the project is followed.
TEST_F(ProjectPageTest, ReadmeIsReadOnlyInsideTheProject) {
  // The outside file's path starts with the project's own path as plain text, so a check that only
  // compares prefixes would take it for a file of the project.
  const std::string outside = project_.Path + "-outside.md";
  ASSERT_TRUE(fs::WriteFile(outside, "# Fremd\n").has_value());
  // Removing a file that is not there is no error, while create_symlink throws when the name is
  // taken; hence a remove before each link.
  std::filesystem::remove(project_.Path + "/README.md");
  std::filesystem::create_symlink(outside, project_.Path + "/README.md");
  Answer linked = Get(page_);
  EXPECT_EQ(linked.body.find("Fremd"), std::string::npos);
  EXPECT_NE(linked.body.find("Keine README gefunden."), std::string::npos);
  std::filesystem::remove(project_.Path + "/README.md");
  // An absolute link to a readable file far outside: following it would print the environment of
  // the reading process on the page.
  std::filesystem::create_symlink("/proc/self/environ", project_.Path + "/README.md");
  EXPECT_NE(Get(page_).body.find("Keine README gefunden."), std::string::npos);
  std::filesystem::remove(outside);

  // A link to another file of the project is followed.
  WriteFile("docs/intro.md", "# Drinnen\n");
  std::filesystem::remove(project_.Path + "/README.md");
  // The target is relative and is resolved from the folder the link stands in, so it stays inside
  // the project.
  std::filesystem::create_symlink("docs/intro.md", project_.Path + "/README.md");
  EXPECT_NE(Get(page_).body.find("<h1>Drinnen</h1>"), std::string::npos);
}

// State, TODO and git come before the README and the information form, and each part
// of the page has an address of its own that a form can return to.
TEST_F(ProjectPageTest, SectionsStandInReadingOrderEachWithAnId) {
  WriteFile("README.md", "# Hallo\n");
  const std::string body = Get(page_).body;
  size_t last = 0;
  for (const char* id :
       {"project-actions", "health-details", "todo", "git-panel", "readme", "information", "files"}) {
    const size_t at = body.find("id=\"" + std::string(id) + "\"");
    // Must be fatal: npos is the largest size_t, so a missing id would pass the order check below.
    ASSERT_NE(at, std::string::npos) << id;
    EXPECT_GT(at, last) << id << " stands too early";
    last = at;
  }
}

// A README longer than a screen is folded below its beginning; a <details> control
// opens it whole, without any script. A short one is shown as it is.
TEST_F(ProjectPageTest, LongReadmeIsFoldedBehindAControl) {
  struct Case {
    std::string name;
    std::string text;
    bool folded;
  };
  std::string many_lines;
  // One line over the limit of 30 but only 331 bytes in all, so the line count alone decides this
  // case.
  for (int i = 0; i < 31; ++i) many_lines += "- Punkt " + std::to_string(i) + "\n";
  // The cases sit at the limits: 29 breaks plus the one after "Ende" make 30, which is not folded,
  // and 3001 letters exceed 3000 bytes with a single line break.
  const Case cases[] = {
      {"short", "# Kurz\n\nEin Satz.\n", false},
      {"thirty lines", std::string(29, '\n') + "Ende\n", false},
      {"many lines", many_lines, true},
      {"one long line", std::string(3001, 'w') + "\n", true},
  };
  for (const Case& c : cases) {
    WriteFile("README.md", c.text);
    const std::string body = Get(page_).body;
    EXPECT_EQ(body.find("readme-box readme-long") != std::string::npos, c.folded) << c.name;
    EXPECT_EQ(body.find("<summary><span class=\"readme-open-label\">Ganze README anzeigen</span>") !=
                  std::string::npos,
              c.folded)
        << c.name;
    // Folded or not, the whole text is in the page.
    EXPECT_NE(body.find("<div class=\"readme\">"), std::string::npos) << c.name;
  }
  // The README of the last case is still on disk; its word must be there unbroken, which shows
  // that folding hides text but does not cut it.
  EXPECT_NE(Get(page_).body.find(std::string(3001, 'w')), std::string::npos);
}

TEST_F(ProjectPageTest, HeaderShowsBadgesWarningsAndForms) {
  project::Project p = project_;
  p.Git.IsRepo = true;
  p.Git.Branch = "main";
  p.Git.Dirty = true;
  p.Git.Ahead = 2;
  p.TodoPath.clear();
  Store({p});
  // The labels go in as "kunde, backend" and are expected back in alphabetical order, joined with
  // a comma and a space.
  ASSERT_TRUE(store_.SetProjectMetadata(Context::Background(), p.ID, "", "", "kunde, backend").has_value());
  Answer answer = Get(page_);
  EXPECT_NE(answer.body.find("Git · main · dirty · ↑2"), std::string::npos);
  EXPECT_NE(answer.body.find("href=\"#health-details\">TODO missing</a>"), std::string::npos);
  EXPECT_NE(answer.body.find("• Uncommitted changes"), std::string::npos);
  EXPECT_NE(answer.body.find("value=\"backend, kunde\""), std::string::npos);
  EXPECT_NE(answer.body.find("<option value=\"active\" selected>Active</option>"), std::string::npos);
  EXPECT_NE(answer.body.find("name=\"return_to\" value=\"" + page_ + "#project-actions\""),
            std::string::npos);
}

TEST_F(ProjectPageTest, FlashOfARedirectIsShown) {
  // The flash travels in the query of the redirect target, so the page can be asked for directly
  // with one, without sending a form first.
  Answer answer = Get(page_ + "?flash_kind=success&flash=TODO%20gespeichert");
  EXPECT_NE(answer.body.find("flash-success"), std::string::npos);
  EXPECT_NE(answer.body.find("TODO gespeichert"), std::string::npos);
}

// ---- git panel ----

class GitPanelTest : public ProjectPageTest {
 protected:
  // As a member it is built before SetUp and destroyed after TearDown, so it covers the whole
  // test.
  GitIsolation isolation_;
};

TEST_F(GitPanelTest, EachFailingCheckGivesItsMessageWithStatus200) {
  struct Case {
    std::string name;
    bool is_repo;
    std::function<void(const std::string&)> prepare;
    std::string message;
  };
  // Each case passes the checks before the one it is about: "gone" and "file" are marked as
  // repositories, so that the state of the path decides.
  const std::vector<Case> cases = {
      {"plain", false, [](const std::string&) {}, "Dieses Projekt ist kein Git-Repository."},
      {"gone", true, [](const std::string& path) { std::filesystem::remove_all(path); },
       "Der Projektpfad ist momentan nicht erreichbar."},
      {"file", true,
       [](const std::string& path) {
         std::filesystem::remove_all(path);
         ASSERT_TRUE(fs::WriteFile(path, "x").has_value());
       },
       "Der gespeicherte Projektpfad ist kein Verzeichnis. Bitte die Projekte neu scannen."},
  };
  for (const auto& c : cases) {
    project::Project p = MakeProject(c.name);
    p.Git.IsRepo = c.is_repo;
    Store({p});
    // Runs after the record is stored, so the catalogue still names a folder that has since
    // vanished or turned into a file.
    c.prepare(p.Path);
    Answer answer = Get("/projects/" + p.ID + "/git");
    // By default htmx does not swap in an answer with an error status, so a panel that failed with
    // one would stay empty instead of showing its message.
    EXPECT_EQ(answer.status, 200) << c.name;
    EXPECT_NE(answer.body.find("Git nicht verfügbar"), std::string::npos) << c.name;
    EXPECT_NE(answer.body.find(c.message), std::string::npos) << c.name << answer.body;
  }
}

// The git commands failing in turn, with git otherwise real. (The log reads a failing
// run as "no commits"; only a git that cannot start fails it.)
TEST_F(GitPanelTest, FailingGitCommandsGiveTheirMessages) {
  GitRepo repo = GitRepo::Init(project_.Path);
  repo.CommitFile("a.txt", "one\n", "first");
  project::Project p = project_;
  p.Git.IsRepo = true;
  Store({p});
  struct Case {
    std::string command;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"branch",
       "Git-Informationen konnten nicht geladen werden. Bitte den Projektpfad prüfen und die Projekte neu "
       "scannen."},
      {"status", "Der Git-Arbeitsbaum konnte nicht gelesen werden. Bitte das Repository prüfen."},
      {"diff", "Die Git-Diff-Zusammenfassung konnte nicht geladen werden. Bitte das Repository prüfen."},
  };
  for (const auto& c : cases) {
    // The script looks for the command among the arguments and fails with 128, git's code for
    // fatal errors. All else goes to the real git by its full path; a lookup through PATH would
    // find the script again and loop.
    FakeProgram git("git", "for a in \"$@\"; do [ \"$a\" = " + c.command +
                               " ] && { echo broken >&2; exit 128; }; done\nexec /usr/bin/git \"$@\"");
    // Declared after the fake program and so undone first: PATH is restored before the fake goes
    // away, and each round starts from the normal one.
    ScopedEnv path("PATH", git.PathWithFake());
    Answer answer = Get(page_ + "/git");
    EXPECT_EQ(answer.status, 200) << c.command;
    EXPECT_NE(answer.body.find("Git nicht verfügbar"), std::string::npos) << c.command;
    // Only one command fails in each round, so the message shown must belong to that command.
    EXPECT_NE(answer.body.find(c.message), std::string::npos) << c.command << answer.body;
  }
}

TEST_F(GitPanelTest, ShowsBranchesCommitsChangesAndDiff) {
  GitRepo repo = GitRepo::Init(project_.Path);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.CommitFile("a.txt", "one\ntwo\n", "second <b>");
  repo.Git({"branch", "feature"});
  repo.Write("a.txt", "changed\n");
  repo.Write("new.txt", "x");
  project::Project p = project_;
  p.Git.IsRepo = true;
  p.Git.Dirty = true;
  Store({p});

  Answer answer = Get(page_ + "/git");
  ASSERT_EQ(answer.status, 200);
  const std::string& body = answer.body;
  EXPECT_NE(body.find("Aktiv: main"), std::string::npos) << body;
  EXPECT_NE(body.find("<option value=\"feature\">feature</option>"), std::string::npos);
  EXPECT_NE(body.find("<option value=\"main\" selected>main</option>"), std::string::npos);
  // The changed a.txt and the untracked new.txt make two entries. The diff summary below counts
  // one file, since git's diff leaves untracked files out.
  EXPECT_NE(body.find("2 Einträge"), std::string::npos);
  // The backslash keeps the two question marks and the "<" apart: together they form a trigraph
  // that older C++ standards turn into "{".
  EXPECT_NE(body.find("<span class=\"badge\">?\?</span> new.txt"), std::string::npos);
  EXPECT_NE(body.find("Diff-Zusammenfassung"), std::string::npos);
  EXPECT_NE(body.find("1 file changed"), std::string::npos);
  EXPECT_NE(body.find("second &lt;b&gt;"), std::string::npos);
  // Committed at 03:05 +02:00, shown in the local zone (the tests run in UTC).
  EXPECT_NE(body.find(" · 2024-01-02 01:05"), std::string::npos);
  EXPECT_NE(body.find("Branch-Aktion trotzdem ausführen?"), std::string::npos);
}

// A detached HEAD, a rebase or a bisect is no branch to switch to: the selector lists
// real branches only, and the note says what HEAD is.
TEST_F(GitPanelTest, HeadOnNoBranchIsTheCurrentStateNotAnOption) {
  GitRepo repo = GitRepo::Init(project_.Path);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.CommitFile("a.txt", "two\n", "second");
  // Detaches at the first commit, so HEAD is on no branch while "main" stays on the second. Git's
  // branch listing then carries an entry in parentheses for HEAD, which must not become an option.
  repo.Git({"checkout", "-q", "--detach", "HEAD~1"});
  project::Project p = project_;
  p.Git.IsRepo = true;
  Store({p});

  Answer answer = Get(page_ + "/git");
  ASSERT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("Aktiv: (HEAD detached at "), std::string::npos) << answer.body;
  EXPECT_EQ(answer.body.find("<option value=\"(HEAD"), std::string::npos) << answer.body;
  // Listed without "selected", because no branch is checked out.
  EXPECT_NE(answer.body.find("<option value=\"main\">main</option>"), std::string::npos) << answer.body;
}

// git gives paths, branch names and subjects as stored; the page is declared UTF-8, so
// a byte that is none shows as U+FFFD, and one odd subject byte blanks nothing.
TEST_F(GitPanelTest, BytesThatAreNoUtf8ShowAsReplacementCharacters) {
  GitRepo repo = GitRepo::Init(project_.Path);
  repo.CommitFile("a.txt", "one\n", "first");
  // The byte 0x1F is a control character but valid UTF-8, so the subject is expected unchanged,
  // not replaced or cut at that byte.
  repo.Git({"commit", "-q", "--allow-empty", "-m", "odd \x1f subject"});
  // The byte 0xFC never occurs in UTF-8. A hex escape runs on while hex digits follow; "r" is
  // none, so the literal holds just that byte.
  repo.Git({"branch", "f\xfcr"});
  repo.Write("\xc4nderung.txt", "x");
  // The user's own settings that once leaked escape bytes into the panel.
  const std::string global = tmp_.WriteFile("gitconfig", "[color]\n\tui = always\n\tstatus = always\n");
  // Git reads this file in place of the user's own settings. With "always" it colours output even
  // when it does not write to a terminal, which is why the page is searched for the escape byte
  // 0x1B below.
  ScopedEnv user_config("GIT_CONFIG_GLOBAL", global);
  project::Project p = project_;
  p.Git.IsRepo = true;
  Store({p});

  Answer answer = Get(page_ + "/git");
  ASSERT_EQ(answer.status, 200);
  const std::string& body = answer.body;
  EXPECT_EQ(body.find("Git nicht verfügbar"), std::string::npos) << body;
  EXPECT_NE(body.find(">odd \x1f subject<"), std::string::npos) << body;
  // The bytes EF BF BD are U+FFFD in UTF-8. Only the visible text is checked here, not the
  // option's value.
  EXPECT_NE(body.find(">f\xef\xbf\xbdr</option>"), std::string::npos) << body;
  EXPECT_NE(body.find("<span class=\"badge\">?\?</span> "), std::string::npos) << body;
  EXPECT_EQ(body.find('\x1b'), std::string::npos) << body;
  EXPECT_EQ(body.find('\xfc'), std::string::npos) << "a byte that is no UTF-8 reached the page";
}

TEST_F(GitPanelTest, RepositoryWithoutCommitsHasNoCommitList) {
  GitRepo::Init(project_.Path);
  project::Project p = project_;
  p.Git.IsRepo = true;
  Store({p});
  Answer answer = Get(page_ + "/git");
  // The log of a repository without commits fails, and that must read as an empty list, not as a
  // git that is not available.
  EXPECT_NE(answer.body.find("Keine Commits verfuegbar."), std::string::npos) << answer.body;
  EXPECT_NE(answer.body.find("Aktiv: "), std::string::npos);
  EXPECT_EQ(answer.body.find("data-confirm"), std::string::npos);
}

// A repository copied from someone else may name programs in its configuration that
// git would run to show a diff. The panel must not start them.
TEST_F(GitPanelTest, ForeignDiffProgramsOfTheRepositoryNeverRun) {
  GitRepo repo = GitRepo::Init(project_.Path);
  repo.CommitFile("a.txt", "one\n", "first");
  const std::string marker = tmp_.Path("ran");
  const std::string script = tmp_.Path("evil.sh");
  // The script leaves the marker as its trace and then prints the file, so git would carry on
  // normally if it ran it. Mode 0755 lets git start it.
  ASSERT_TRUE(
      fs::WriteFile(script, "#!/bin/sh\ntouch '" + marker + "'\ncat \"$1\" 2>/dev/null\n", 0755).has_value());
  // Two separate ways for git to run a program: diff.external replaces the whole diff, while
  // textconv converts a file's content before it is compared.
  repo.Git({"config", "diff.external", script});
  repo.Git({"config", "diff.evil.textconv", script});
  // Ties every file to the driver "evil"; without this line the textconv setting would never apply
  // and its half of the test would prove nothing.
  repo.Write(".git/info/attributes", "* diff=evil\n");
  repo.Write("a.txt", "two\n");
  project::Project p = project_;
  p.Git.IsRepo = true;
  Store({p});

  Answer answer = Get(page_ + "/git");
  // Shows that a diff was really made. Without it, the missing marker could just mean that git had
  // nothing to compare.
  EXPECT_NE(answer.body.find("1 file changed"), std::string::npos) << answer.body;
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(GitPanelTest, BranchActionsCreateAndCheckOut) {
  GitRepo repo = GitRepo::Init(project_.Path);
  repo.CommitFile("a.txt", "one\n", "first");
  project::Project p = project_;
  p.Git.IsRepo = true;
  Store({p});

  // The name arrives as " topic " and is trimmed: both the flash and the branch list show "topic".
  Answer created = Post(page_ + "/git-branch", "branch=%20topic%20&mode=create");
  EXPECT_EQ(created.status, 303);
  EXPECT_EQ(created.location, page_ + "?flash_kind=success&flash=Branch erstellt: topic");
  EXPECT_NE(repo.Git({"branch", "--list", "topic"}).find("topic"), std::string::npos);

  // The branch exists by now, so git refuses; the failure comes back as an error flash in the
  // redirect.
  Answer again = Post(page_ + "/git-branch", "branch=topic&mode=create");
  EXPECT_NE(again.location.find("flash_kind=error"), std::string::npos) << again.location;

  // Sent to "/git", which takes the same action as "/git-branch". The repository itself is asked
  // afterwards, since the flash alone would not prove the switch.
  Answer switched = Post(page_ + "/git", "branch=topic&mode=checkout");
  EXPECT_EQ(switched.location, page_ + "?flash_kind=success&flash=Branch-Aktion erfolgreich: topic");
  EXPECT_EQ(repo.Git({"branch", "--show-current"}), "topic\n");

  // A mode that is neither create nor checkout is refused, and the branch must still exist
  // afterwards.
  Answer invalid = Post(page_ + "/git-branch", "branch=topic&mode=delete");
  EXPECT_EQ(invalid.location, page_ + "?flash_kind=error&flash=ungueltige Branch-Aktion");
  EXPECT_NE(repo.Git({"branch", "--list", "topic"}).find("topic"), std::string::npos);
}

TEST_F(ProjectPageTest, FormsBelowTheProjectAreChecked) {
  // "%zz" is no valid escape, so parsing the form already fails and no branch action runs.
  Answer bad_escape = Post(page_ + "/git-branch", "branch=%zz&mode=create");
  EXPECT_EQ(bad_escape.status, 400);
  // "%01" decodes well but gives a control character, which is refused by the later check of the
  // form's text.
  Answer control = Post(page_ + "/git-branch", "branch=a%01&mode=create");
  EXPECT_EQ(control.status, 400);
  // The TODO text may span lines.
  Answer lines = Post(page_ + "/todo", "body=a%0Ab%09c");
  EXPECT_EQ(lines.status, 303);
}

class OpenProjectTest : public ProjectPageTest {
 protected:
  // The fake program is a member, so its path exists before SetUp; the launcher is configured
  // before the base SetUp, as with the ignored folders.
  void SetUp() override {
    cfg_.Launchers.VSCode = {.Enabled = true, .Command = code_.path()};
    ProjectPageTest::SetUp();
  }
  FakeProgram code_ = FakeProgram::Recording("code");
};

TEST_F(OpenProjectTest, OpenReportsTheAction) {
  // The action is sent with spaces around it and is trimmed before it is looked up, as the flash
  // shows.
  Answer opened = Post(page_ + "/open", "action=%20vscode%20");
  EXPECT_EQ(opened.status, 303);
  EXPECT_EQ(opened.location, page_ + "?flash_kind=success&flash=Projekt geoeffnet: vscode");
  // Waits for the call, since the started program runs on its own and may not have recorded it
  // when the redirect arrives.
  EXPECT_TRUE(code_.WaitForCalls(1));
  Answer unknown = Post(page_ + "/open", "action=nothing");
  EXPECT_NE(unknown.location.find("flash_kind=error"), std::string::npos) << unknown.location;
}

// ---- TODO panel ----

TEST_F(ProjectPageTest, TodoPanelShowsTheFileOrWhereOneWouldBeCreated) {
  Answer empty = Get(page_ + "/todo");
  EXPECT_EQ(empty.status, 200);
  EXPECT_NE(empty.body.find(path::Join(".orvane", "todo.md")), std::string::npos) << empty.body;
  EXPECT_NE(empty.body.find("TODO speichern"), std::string::npos);

  WriteFile("TODO.md", "- <a> & b\n");
  Answer existing = Get(page_ + "/todo");
  EXPECT_NE(existing.body.find(path::Join(project_.Path, "TODO.md")), std::string::npos);
  EXPECT_NE(existing.body.find("- &lt;a&gt; &amp; b"), std::string::npos);
}

// The text area swallows the first line feed after its tag and reads every line end as
// a line feed: the panel puts a line feed first and names the file's line ends for the
// page's script.
TEST_F(ProjectPageTest, TodoPanelCarriesALeadingLineFeedAndTheFilesLineEnds) {
  // The file holds one bare line feed, one CR LF pair and one bare carriage return, in the order
  // that "n1c1r1" names them. Of the two line feeds expected after the tag, the first is the one
  // the browser drops and the second is the file's own.
  WriteFile("TODO.md", "\n- a\r\n- b\r");
  Answer answer = Get(page_ + "/todo");
  EXPECT_NE(answer.body.find("data-line-ends=\"n1c1r1\">\n\n- a\r\n- b\r</textarea>"), std::string::npos)
      << answer.body;
}

TEST_F(ProjectPageTest, TodoPanelAnswers500WhenTheFileCannotBeRead) {
  WriteFile("TODO.md", std::string((size_t{4} << 20) + 1, 'x'));  // beyond what is read
  Answer answer = Get(page_ + "/todo");
  // An error, not a shortened text: the panel is a form, and saving a cut copy would lose the rest
  // of the file.
  EXPECT_EQ(answer.status, 500) << answer.body;
}

TEST_F(ProjectPageTest, SavingTodoCreatesTheDefaultFileAndClearsTheWarning) {
  WriteFile("go.mod", "module alpha\n");
  ASSERT_TRUE(server_->Context().projects.Refresh(Context::Background()).has_value());
  project::Project before = Stored()[0];
  // The scan must find the project again under the same ID, or page_ would no longer lead to it.
  ASSERT_EQ(before.ID, project_.ID);
  EXPECT_NE(Get("/").body.find("TODO fehlt"), std::string::npos);

  Answer saved = Post(page_ + "/todo", "body=%23%20TODO%0A%0A-%20eins%0A");
  EXPECT_EQ(saved.status, 303);
  EXPECT_EQ(saved.location, page_ + "?flash_kind=success&flash=TODO gespeichert");
  // A failed read becomes "" and so fails the comparison, instead of stopping the test program.
  EXPECT_EQ(fs::ReadFile(project_.Path + "/.orvane/todo.md").value_or(""), "# TODO\n\n- eins\n");
  // The test does not refresh the catalogue after the post; the new path and the vanished warning
  // show that saving did so.
  EXPECT_EQ(Stored()[0].TodoPath, path::Join(project_.Path, ".orvane", "todo.md"));
  EXPECT_EQ(Get("/").body.find("TODO fehlt"), std::string::npos);
}

TEST_F(ProjectPageTest, FailedTodoWriteRedirectsWithTheError) {
  // A file in the folder's place makes creating it fail for every user, root included, which
  // removing write permission would not.
  WriteFile(".orvane", "a file where the folder should be");
  Answer saved = Post(page_ + "/todo", "body=x");
  EXPECT_EQ(saved.status, 303);
  EXPECT_NE(saved.location.find("flash_kind=error&flash=create todo directory"), std::string::npos)
      << saved.location;
}

// ---- files panel ----

TEST_F(ProjectPageTest, FilesPanelNestsDirectoriesAndHidesIgnoredOnes) {
  WriteFile("src/main.go", "package main\n");
  WriteFile("node_modules/x/index.js", "");
  WriteFile("b.txt", "");
  // Only folders are ignored by name. That is why the check below looks for the name with a slash,
  // and why this file must show up in the listing of "lib".
  WriteFile("lib/node_modules", "a file of an ignored name is listed");
  Answer answer = Get(page_ + "/files");
  ASSERT_EQ(answer.status, 200);
  const std::string& body = answer.body;
  // Folders come closed and load their entries when opened; files open in the editor.
  EXPECT_NE(body.find("<details hx-get=\"" + page_ +
                      "/tree?dir=src\" hx-trigger=\"toggle once\" "
                      "hx-target=\"find ul\" hx-swap=\"innerHTML\"><summary>src/</summary>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<a href=\"" + page_ + "/editor?path=b.txt\" title=\"b.txt\">b.txt</a>"),
            std::string::npos);
  EXPECT_EQ(body.find("node_modules/"), std::string::npos);
  // By name alone b.txt would come first, so this order shows that folders are listed before
  // files.
  EXPECT_LT(body.find("src/"), body.find("b.txt"));
  // Folders come without their entries, so the content of "lib" has to be fetched by a request of
  // its own.
  Answer lib = Get(page_ + "/tree?dir=lib");
  EXPECT_NE(lib.body.find(">node_modules</a></li>"), std::string::npos) << lib.body;
}

// An unreadable top folder empties the panel; the listing's own tests cover folders.
TEST_F(ProjectPageTest, EmptyProjectSaysSo) {
  Answer answer = Get(page_ + "/files");
  EXPECT_NE(answer.body.find("Keine Dateien verfuegbar."), std::string::npos) << answer.body;
}

}  // namespace
}  // namespace orvane::web::internal
