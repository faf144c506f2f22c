/*
 * Drives the action forms and the service status page over HTTP and compares redirects, rendered
 * HTML and stored events. A fake `go` is put on PATH, so accepted requests start real processes,
 * which the tests follow through the ID files the fake writes. Two stored projects with different
 * manifests supply declared, undeclared and unsupported kinds. A redirect reports the start and
 * not the outcome, so tests poll before they read what a run left behind. Tests that need another
 * fake swap it and PATH before their first request.
 */
#include "web/actions.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "fake_program.h"
#include "processes.h"
#include "wait_until.h"
#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using namespace std::chrono_literals;
using orvane::testing::FakeProgram;
using orvane::testing::ProcessDead;
using orvane::testing::ReadPidFile;
using orvane::testing::ScopedEnv;
using orvane::testing::WaitUntil;
using testing::Answer;
using testing::ServerFixture;

// Declares one kind of either sort: go-test goes through run and ends by itself, go-run is a
// service that goes through start and stop.
constexpr std::string_view kAllKinds =
    "actions:\n"
    "  - name: Tests\n    kind: go-test\n"
    "  - name: Server\n    kind: go-run\n";

// Selects between the fake program's own commands and shell script, and in the last test also the
// directory that holds the child's ID.
constexpr bool kWindows = path::kSeparator == '\\';

// A fake `go` whose every command writes its process ID and prints a line; `go run`
// then keeps running as a service would. On Windows in the fake program's own commands.
constexpr std::string_view kFakeGo =
    kWindows ? "pidfile ./go-$1.pid\n"
               "when run echo listening on 127.0.0.1\n"
               "when run sleep 1000000\n"
               "when test echo ok  example.com/shop\n"
               "when build echoerr cannot find package\n"
               "when build exit 1\n"
             : "echo $$ > \"go-$1.pid.tmp\" && mv \"go-$1.pid.tmp\" \"go-$1.pid\"\n"
               "case \"$1\" in\n"
               "  run) echo \"listening on 127.0.0.1\"; exec sleep 1000 ;;\n"
               "  test) echo \"ok  example.com/shop\"; exit 0 ;;\n"
               "  build) echo \"cannot find package\" >&2; exit 1 ;;\n"
               "esac\n";

// The manifests overlap in nothing: shop_ declares go-test and go-run, builder_ declares go-build
// and shell. A kind taken from the other project is therefore an undeclared one. Members are
// destroyed in reverse order, so path_ ends before the fake program it points to.
class ActionsTest : public ServerFixture {
 protected:
  // The base class comes first because the helpers here use its workspace and store.
  void SetUp() override {
    ServerFixture::SetUp();
    shop_ = Declared("shop", kAllKinds);
    builder_ = Declared("builder",
                        "actions:\n  - name: Bauen\n    kind: go-build\n  - name: Shell\n    kind: shell\n");
    Store({shop_, builder_});
    // The program has to exist before PathWithFake can be asked; both objects are members so that
    // they last through the test body.
    go_ = std::make_unique<FakeProgram>("go", kFakeGo);
    path_ = std::make_unique<ScopedEnv>("PATH", go_->PathWithFake());
  }

  // A Go project (found again by a rescan) with the given manifest.
  project::Project Declared(const std::string& name, std::string_view manifest) {
    project::Project p = MakeProject(name);
    tmp_.WriteFile("workspace/" + name + "/go.mod", "module example.com/" + name + "\n");
    tmp_.WriteFile("workspace/" + name + "/.orvane/project.yaml", manifest);
    return p;
  }

  // The values are joined into the form body unescaped, so callers pass text that needs no
  // escaping. `extra` is appended as it stands and has to bring its own `&`, as in
  // "&return_to=/projects/...".
  Answer Action(const std::string& verb, const project::Project& p, const std::string& kind,
                const std::string& extra = "") {
    return Post("/operations/actions/" + verb, "project_id=" + p.ID + "&kind=" + kind + extra);
  }
  Answer Status(const project::Project& p, const std::string& kind) {
    return Get("/operations/actions/status?project_id=" + p.ID + "&kind=" + kind);
  }
  // A failed listing is recorded as a test failure and gives an empty list, so polling predicates
  // can go on calling this. The argument 50 leaves ample room: the busiest test makes 8 events,
  // two for each of 4 runs.
  std::vector<project::Event> Events() {
    auto events = store_.ListEvents(Context::Background(), 50);
    EXPECT_TRUE(events.has_value());
    return events ? *events : std::vector<project::Event>{};
  }
  // The redirect can arrive before the fake has run, hence the wait. The shell version writes a
  // .tmp file and renames it, so once the file exists its content is complete and one read is
  // enough. If it does not appear, the expectation fails and the result stays 0.
  pid_t ReadPid(const project::Project& p, const std::string& command) {
    const std::string file = p.Path + "/go-" + command + ".pid";
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(file); })) << file;
    pid_t pid = 0;
    std::ifstream(file) >> pid;
    return pid;
  }

  project::Project shop_;
  project::Project builder_;
  std::unique_ptr<FakeProgram> go_;
  std::unique_ptr<ScopedEnv> path_;
};

// The addresses name a stored project, so the 405 is owed to the method and not to an unknown id.
// The status route is the reverse case: it reads, and refuses POST.
TEST_F(ActionsTest, OtherMethodsAnswer405) {
  for (const char* verb : {"run", "start", "stop"}) {
    Answer answer =
        Get(std::string("/operations/actions/") + verb + "?project_id=" + shop_.ID + "&kind=go-test");
    EXPECT_EQ(answer.status, 405) << verb;
    EXPECT_EQ(answer.body, "method not allowed\n") << verb;
  }
  EXPECT_EQ(Post("/operations/actions/status?project_id=" + shop_.ID + "&kind=go-run", "").status, 405);
  EXPECT_TRUE(Events().empty());
}

TEST_F(ActionsTest, RefusalsNameTheirReasonAndStartNothing) {
  // The project is a pointer, so a row refers to a fixture member, which outlives the table,
  // without copying it.
  struct Case {
    std::string verb;
    const project::Project* project;
    std::string kind;
    std::string flash;
  };
  const Case cases[] = {
      // A service is started with Start, even when it is declared.
      {"run", &shop_, "go-run", "Dauerhafte Aktion bitte mit Start ausführen"},
      {"run", &builder_, "go-test", "Aktion ist nicht sicher deklariert"},
      // Declared, but no command of the table: offered on the page, refused here.
      {"run", &builder_, "shell", "Aktion ist nicht sicher deklariert"},
      // Kinds are compared exactly.
      {"run", &shop_, "GO-TEST", "Aktion ist nicht sicher deklariert"},
      {"start", &shop_, "go-test", "Aktion ist nicht als sicherer Dienst deklariert"},
      {"start", &builder_, "go-run", "Aktion ist nicht als sicherer Dienst deklariert"},
      {"stop", &builder_, "go-run", "Deklarierte Aktion nicht gefunden"},
      // A declared service that never ran, and a declared one-shot kind, reach the
      // process manager, which has no such process.
      {"stop", &shop_, "go-run", "action is not running"},
      {"stop", &shop_, "go-test", "action is not running"},
  };
  for (const Case& c : cases) {
    Answer answer = Action(c.verb, *c.project, c.kind);
    // A refusal is a redirect carrying an error flash, not an error status, so the text in the
    // location is what tells the cases apart.
    EXPECT_EQ(answer.status, 303) << c.verb << " " << c.kind;
    EXPECT_EQ(answer.location, "/operations?flash_kind=error&flash=" + c.flash) << c.verb << " " << c.kind;
  }
  EXPECT_TRUE(Events().empty());
  // The fake names its file after its first argument, so a started `go run` would leave go-run.pid
  // in the project directory and a `go test` go-test.pid.
  EXPECT_FALSE(std::filesystem::exists(shop_.Path + "/go-run.pid"));
  EXPECT_FALSE(std::filesystem::exists(builder_.Path + "/go-test.pid"));
}

// The ghost is made but not handed to Store. Run and start report the missing project, stop
// answers as for an undeclared action, and the status page gives a plain 404 instead of a
// redirect.
TEST_F(ActionsTest, UnknownProjectsAreNotFound) {
  project::Project ghost = MakeProject("ghost", /*missing=*/true);
  EXPECT_EQ(Action("run", ghost, "go-test").location,
            "/operations?flash_kind=error&flash=Projekt nicht gefunden");
  EXPECT_EQ(Action("start", ghost, "go-run").location,
            "/operations?flash_kind=error&flash=Projekt nicht gefunden");
  EXPECT_EQ(Action("stop", ghost, "go-run").location,
            "/operations?flash_kind=error&flash=Deklarierte Aktion nicht gefunden");
  EXPECT_EQ(Status(ghost, "go-run").status, 404);
  EXPECT_EQ(Status(ghost, "go-run").body, "404 page not found\n");
  EXPECT_TRUE(Events().empty());
}

TEST_F(ActionsTest, AOneShotRunLeavesItsStartAndItsOutcomeAsEvents) {
  Answer answer = Action("run", shop_, "go-test");
  EXPECT_EQ(answer.status, 303);
  EXPECT_EQ(answer.location, "/operations?flash_kind=success&flash=Aktion wurde gestartet");
  // Two events are expected, the start and the outcome. Asserting here keeps the indexing below
  // from reading past a shorter list.
  ASSERT_TRUE(WaitUntil([&] { return Events().size() >= 2; }));
  const auto events = Events();  // newest first
  EXPECT_EQ(events[1].Level, "info");
  EXPECT_EQ(events[1].Message, "shop: Aktion go-test gestartet");
  EXPECT_EQ(events[0].Level, "info");
  EXPECT_EQ(events[0].Message, "shop: Aktion go-test abgeschlossen");
}

TEST_F(ActionsTest, AFailedRunKeepsItsErrorAndOutputCutToTheEventLimit) {
  // The 300 lines come to 5590 bytes (10 of 17, 90 of 18 and 200 of 19, newlines included), far
  // more than one event keeps, so the message has to be cut.
  go_ = std::make_unique<FakeProgram>(
      "go", kWindows ? "lines 300 line {i} of output\nexit 2"
                     : "i=0; while [ $i -lt 300 ]; do echo \"line $i of output\"; i=$((i+1)); done; exit 2");
  // Assigning straight to path_ would construct the new override before destroying the old one,
  // and the old one's end would then follow the new one's start. Resetting first keeps the two
  // from overlapping.
  path_.reset();
  path_ = std::make_unique<ScopedEnv>("PATH", go_->PathWithFake());
  ASSERT_EQ(Action("run", builder_, "go-build").location,
            "/operations?flash_kind=success&flash=Aktion wurde gestartet");
  ASSERT_TRUE(WaitUntil([&] { return Events().size() >= 2; }));
  const project::Event failed = Events()[0];
  EXPECT_EQ(failed.Level, "error");
  // The message holds the project, the kind, the error and then the output from its first line, so
  // the cut takes the end of the output and the exit status survives.
  EXPECT_TRUE(failed.Message.starts_with(
      "builder: go-build fehlgeschlagen: go-build: exit status 2\nline 0 of output\n"))
      << failed.Message;
  // The limit covers the whole message: the text up to the first newline takes 58 characters with
  // it, which leaves 942 for what follows.
  EXPECT_EQ(failed.Message.size(), 1000u);  // ASCII: characters are bytes
}

// One-shot runs are bounded; a start beyond the bound says so and starts nothing.
TEST_F(ActionsTest, ARunBeyondTheBoundIsRefusedWithAMessageSayingSo) {
  // This fake ends only once a file named `release` is in its working directory, so the runs hold
  // their places until the test lets them go.
  go_ = std::make_unique<FakeProgram>(
      "go", kWindows ? "waitfor ./release 60000" : "while [ ! -e release ]; do sleep 0.05; done");
  path_.reset();
  path_ = std::make_unique<ScopedEnv>("PATH", go_->PathWithFake());
  // Fills the bound with runs of the same project and kind, which shows that repeating a one-shot
  // action is accepted and that the refusal below comes from the count alone.
  for (size_t i = 0; i < operations::kMaxOneShotRuns; ++i) {
    ASSERT_EQ(Action("run", shop_, "go-test").location,
              "/operations?flash_kind=success&flash=Aktion wurde gestartet");
  }
  EXPECT_EQ(
      Action("run", shop_, "go-test").location,
      "/operations?flash_kind=error&flash=Zu viele Aktionen laufen gleichzeitig (höchstens 4). Bitte warten, "
      "bis eine endet.");
  // Nothing has ended yet, so the accepted runs have left just their start events, 4 in all.
  EXPECT_EQ(Events().size(), operations::kMaxOneShotRuns);  // the refused one left no event
  // The fake looks for a relative name, so this works because a run's working directory is its
  // project's.
  tmp_.WriteFile("workspace/shop/release", "");
  // Four starts and four ends make 8 events; waiting for them also lets the runs finish before the
  // fixture is taken down.
  ASSERT_TRUE(WaitUntil([&] { return Events().size() >= 2 * operations::kMaxOneShotRuns; }));
}

TEST_F(ActionsTest, FormsReturnToAPageOfThisServerOnly) {
  const std::string page = "/projects/" + shop_.ID;
  EXPECT_EQ(Action("run", shop_, "go-test", "&return_to=" + page).location,
            page + "?flash_kind=success&flash=Aktion wurde gestartet");
  // A refused start returns to the given page as well, so success and error treat return_to alike.
  EXPECT_EQ(Action("start", shop_, "go-test", "&return_to=" + page).location,
            page + "?flash_kind=error&flash=Aktion ist nicht als sicherer Dienst deklariert");
  // An address with a scheme, and below one that begins with two slashes, which browsers read as
  // another host, fall back to /operations. The action is still carried out; only the destination
  // changes.
  EXPECT_EQ(Action("run", shop_, "go-test", "&return_to=http://evil.example/x").location,
            "/operations?flash_kind=success&flash=Aktion wurde gestartet");
  EXPECT_EQ(Action("stop", shop_, "go-run", "&return_to=//evil.example/x").location,
            "/operations?flash_kind=error&flash=action is not running");
}

TEST_F(ActionsTest, AServiceRunsShowsItsOutputAndStops) {
  // A declared service that has not run yet is a valid question: the answer is 200 with a
  // placeholder and no log element, not 404.
  Answer never = Status(shop_, "go-run");
  EXPECT_EQ(never.status, 200);
  EXPECT_EQ(never.content_type, "text/html; charset=utf-8");
  EXPECT_NE(never.body.find("Nicht gestartet"), std::string::npos);
  EXPECT_EQ(never.body.find("<pre"), std::string::npos);

  EXPECT_EQ(Action("start", shop_, "go-run").location,
            "/operations?flash_kind=success&flash=Dienst wurde gestartet");
  // In the shell version `exec` replaces the shell by `sleep` under the same process ID, so the
  // number written to the file is still the one the status page has to show.
  const pid_t pid = ReadPid(shop_, "run");
  std::string running;
  // Output reaches the page some time after the start. The last body is kept in `running` for the
  // checks below and for the failure message.
  ASSERT_TRUE(WaitUntil([&] {
    running = Status(shop_, "go-run").body;
    return running.find("listening on 127.0.0.1") != std::string::npos;
  })) << running;
  EXPECT_NE(running.find("Läuft · PID " + std::to_string(pid)), std::string::npos) << running;
  EXPECT_NE(running.find("<pre class=\"status-log\" id=\"log-" + shop_.ID + "-go-run\" tabindex=\"0\""),
            std::string::npos);
  EXPECT_NE(running.find("data-running=\"true\""), std::string::npos);

  EXPECT_EQ(Action("start", shop_, "go-run").location,
            "/operations?flash_kind=error&flash=action is already running");

  // Surrounding white space in the stop form is forgiven.
  Answer stop = Post("/operations/actions/stop", "project_id=%20" + shop_.ID + "%20&kind=go-run%20");
  EXPECT_EQ(stop.location, "/operations?flash_kind=success&flash=Dienst wird gestoppt");
  std::string ended;
  // The stop form answers before the end is visible, so the page is polled until it reports the
  // service as no longer running; the checks below read that same body.
  ASSERT_TRUE(WaitUntil([&] {
    ended = Status(shop_, "go-run").body;
    return ended.find("data-running=\"false\"") != std::string::npos;
  })) << ended;
  // A stop the user asked for is no failure: a neutral state, without the kill's text.
  EXPECT_NE(ended.find("<span class=\"pill\">Gestoppt</span>"), std::string::npos) << ended;
  EXPECT_EQ(ended.find("Beendet"), std::string::npos) << ended;
  EXPECT_EQ(ended.find("pill-error"), std::string::npos) << ended;
  EXPECT_EQ(ended.find("signal: killed"), std::string::npos) << ended;
  EXPECT_TRUE(WaitUntil([&] { return ProcessDead(pid); }));
  // The output stays readable after the end.
  EXPECT_NE(ended.find("listening on 127.0.0.1"), std::string::npos);

  const auto events = Events();
  // Exactly two: the refused second start left no event, and the end is recorded once, as a stop
  // and not as a failure.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].Message, "shop: Aktion go-run gestartet");
  EXPECT_EQ(events[0].Message, "shop: Aktion go-run gestoppt");
}

// Each project is asked for a kind that the other one declares, so a lookup that ignored the
// project would answer 200 here.
TEST_F(ActionsTest, StatusOfAKindTheManifestDoesNotDeclareIsNotFound) {
  EXPECT_EQ(Status(builder_, "go-run").status, 404);
  EXPECT_EQ(Status(shop_, "go-build").status, 404);
  // Trimmed query values name the declared service.
  EXPECT_EQ(Get("/operations/actions/status?project_id=" + shop_.ID + "%20&kind=%20go-run").status, 200);
}

// A `go test` started from the page must not outlive the server: closing the server
// ends the run's whole process group and writes its closing event before the store
// is closed.
TEST_F(ActionsTest, ClosingTheServerEndsOneShotRunsAndRecordsTheirEnd) {
  // The fake starts a child and then waits, so it does not finish by itself during the test. It
  // writes child.pid before go-test.pid, so once the second file is there the first can be read
  // too.
  go_ = std::make_unique<FakeProgram>(
      "go", kWindows ? "child 1000\npidfile ./go-test.pid\nsleep 1000000\n"
                     : "sleep 1000 &\necho $! > child.pid.tmp && mv child.pid.tmp child.pid\n"
                       "echo $$ > go-test.pid.tmp && mv go-test.pid.tmp go-test.pid\nwait\n");
  path_.reset();
  path_ = std::make_unique<ScopedEnv>("PATH", go_->PathWithFake());
  ASSERT_EQ(Action("run", shop_, "go-test").location,
            "/operations?flash_kind=success&flash=Aktion wurde gestartet");
  const pid_t go = ReadPid(shop_, "test");
  // The Windows fake writes its child's ID beside itself.
  const pid_t child = ReadPidFile((kWindows ? go_->dir() : shop_.Path) + "/child.pid");
  // Without a real ID the later check on the child would prove nothing.
  ASSERT_NE(child, 0);

  http_.reset();
  server_->Close();
  // The run itself must be gone as soon as Close returns, so it is checked without waiting; the
  // child is given a little time.
  EXPECT_TRUE(ProcessDead(go));
  EXPECT_TRUE(WaitUntil([&] { return ProcessDead(child); }));
  const auto events = Events();
  // The start and the end. A run cut short by closing counts as failed, and just the beginning of
  // its message is compared.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Level, "error");
  EXPECT_TRUE(events[0].Message.starts_with("shop: go-test fehlgeschlagen: ")) << events[0].Message;

  // Later runs are refused rather than left behind.
  EXPECT_EQ(server_->Context().one_shot_runs->Start("shop", shop_.Path, "go-test").error().Message(),
            "server is shutting down");
}

}  // namespace
}  // namespace orvane::web::internal
