/*
 * Runs the operations page and its fragments behind a loopback HTTP server and compares the
 * returned HTML with literal pieces of text, so whitespace, attribute order and the German wording
 * of the templates all matter. A test fills the store and writes project files into a temporary
 * workspace, then sends requests and reads the answers. Store and file changes show on the next
 * request, whereas a changed cfg_ takes effect through Restart. A second fixture builds a
 * workspace of 130 projects, whose numbers the tests on paging, filtering and late loading rely
 * on.
 */
#include "web/operations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/path.h"
#include "http_listener.h"
#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using orvane::testing::LoopbackListener;
using testing::Answer;
using testing::CountOf;
using testing::LoopbackServer;
using testing::ServerFixture;

using orvane::web::testing::Has;

// Adds what these tests change between requests: the configuration, a project's manifest and the
// age of a file.
class OperationsTest : public ServerFixture {
 protected:
  // Serves again with the configuration as the test has changed it.
  void Restart() {
    // The HTTP front is built on the handler of server_, so it goes before that server is closed
    // and replaced. The same store_ is handed to the new server, and client_ has to be taken again
    // from the new http_.
    http_.reset();
    server_->Close();
    server_ = NewServer(store_, cfg_);
    http_ = std::make_unique<LoopbackServer>(server_->Handler(), server_->BodyLimit());
    client_ = http_->Client();
  }
  // The path is built from the project's name, so the folder in the workspace must carry that
  // name. A second call for the same project replaces the earlier text.
  void Manifest(const project::Project& p, const std::string& text) {
    tmp_.WriteFile("workspace/" + p.Name + "/.orvane/project.yaml", text);
  }
  // ASSERT_TRUE needs a function returning void, and it leaves this helper, not the test: after a
  // failed status the test is marked as failed but runs on.
  void Ok(const Status& status) { ASSERT_TRUE(status.has_value()) << status.error().Message(); }
  // Makes a file look as if it was last written an hour ago, as most files of a
  // workspace were: the server keeps such a file between loads.
  static void Age(const std::string& path) {
    std::error_code ec;
    // The overload with an error code does not throw, so a failure is reported with its message by
    // the assertion below.
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
};

TEST_F(OperationsTest, OnlyGetReachesThePage) {
  Store({MakeProject("alpha")});
  Answer page = Get("/operations");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_TRUE(Has(page.body, "<title>Orvane Operations</title>"));
  EXPECT_TRUE(Has(page.body, "<html lang=\"de\">"));

  // The page answers a POST like an unknown path, with 404, while the fragments below answer 405.
  EXPECT_EQ(Post("/operations", "").status, 404);
  EXPECT_EQ(Post("/operations", "").body, "404 page not found\n");
  EXPECT_EQ(Get("/operations/xyz").status, 404);
  EXPECT_EQ(Post("/operations/health", "").status, 405);
  EXPECT_EQ(Post("/operations/health", "").body, "method not allowed\n");
  EXPECT_EQ(Post("/operations/scanner/preview", "").status, 405);
}

TEST_F(OperationsTest, ThePageGathersWhatTheStoreAndTheProjectFilesHold) {
  project::Project shop = MakeProject("shop");
  shop.Git.IsRepo = true;
  shop.Git.Branch = "feature/x";
  shop.Git.Dirty = true;
  shop.Git.Ahead = 2;
  project::Project blog = MakeProject("blog");
  blog.Git.IsRepo = true;
  blog.Git.Branch = "main";
  blog.Git.Behind = 3;
  project::Project notes = MakeProject("notes");  // no repository
  Store({shop, blog, notes});
  tmp_.WriteFile("workspace/shop/TODO.md", "# Plan\n- [ ] Rechnung <neu>\n  - [X] Login\n- [] kaputt\n");
  const Context ctx = Context::Background();
  Ok(store_.CreateSnapshot(ctx, "Morgen", {shop.ID, blog.ID}));
  Ok(store_.SetScannerRule(ctx, "/srv/legacy", "ignore"));
  Ok(store_.SetDependency(ctx, shop.ID, blog.ID));
  // No project has this ID; the store takes the dependency all the same.
  Ok(store_.SetDependency(ctx, blog.ID, "gone"));
  // The order of these two calls matters: the info event is the younger one and must therefore
  // stand above the error on the page.
  Ok(store_.AddEvent(ctx, "error", "shop: go-test fehlgeschlagen"));
  Ok(store_.AddEvent(ctx, "info", "Orvane-Backup importiert"));

  const std::string body = Get("/operations?flash_kind=success&flash=Gespeichert").body;
  EXPECT_TRUE(Has(body, "<div class=\"flash flash-success\" role=\"status\">Gespeichert</div>"));
  // TODO board: the open and the done item, escaped, with their line numbers.
  EXPECT_TRUE(Has(body, "☐ <a href=\"/projects/" + shop.ID +
                            "\">shop</a> · Rechnung &lt;neu&gt;</span><span class=\"muted\">Zeile 2</span>"));
  EXPECT_TRUE(Has(body, "☑ <a href=\"/projects/" + shop.ID +
                            "\">shop</a> · Login</span><span class=\"muted\">Zeile 3</span>"));
  EXPECT_FALSE(Has(body, "kaputt"));
  // Git: repositories only, with their state and distance.
  EXPECT_TRUE(
      Has(body, ">shop</a> · feature/x</span><span><span class=\"pill pill-warn\">dirty</span> ↑2</span>"));
  EXPECT_TRUE(
      Has(body, ">blog</a> · main</span><span><span class=\"pill pill-good\">clean</span> ↓3</span>"));
  EXPECT_FALSE(Has(body, ">notes</a> · "));
  EXPECT_FALSE(Has(body, "Keine Repositories."));
  // Snapshot, rule, dependencies (an ID without project shows no name).
  EXPECT_TRUE(Has(body, "Morgen · 2 Projekte"));
  EXPECT_TRUE(Has(body, "href=\"/?snapshot="));
  EXPECT_TRUE(
      Has(body, "<span class=\"pill\">ignore</span> <code>" + path::Clean("/srv/legacy") + "</code>"));
  EXPECT_TRUE(Has(body, "<span>shop → blog</span>"));
  EXPECT_TRUE(Has(body, "<span>blog → </span>"));
  // The form has two project lists, one for each end of a dependency, so every project is offered
  // twice.
  EXPECT_EQ(CountOf(body, "<option value=\"" + shop.ID + "\">shop</option>"), 2u);
  // Events, newest first, the error level marked.
  size_t info = body.find("Orvane-Backup importiert");
  size_t error = body.find(
      "<span class=\"pill pill-error\">error</span> <span class=\"event-message\">shop: go-test "
      "fehlgeschlagen");
  // Both positions are checked before they are compared, because npos is the largest size_t: a
  // missing error event would otherwise pass as standing after the info event.
  ASSERT_NE(info, std::string::npos);
  ASSERT_NE(error, std::string::npos);
  EXPECT_LT(info, error);
  // Empty states that do not apply stay away.
  for (const char* empty :
       {"Noch keine Snapshots.", "Keine manuellen Regeln.", "Keine Abhängigkeiten hinterlegt.",
        "Noch keine Ereignisse.", "Keine Markdown-Checkboxen gefunden."}) {
    EXPECT_FALSE(Has(body, empty)) << empty;
  }
}

// The server keeps TODO files and manifests between loads; an edit made between two
// loads shows on the second, as when every load read them anew.
TEST_F(OperationsTest, AFileEditedBetweenTwoLoadsShowsOnTheSecond) {
  project::Project shop = MakeProject("shop");
  Store({shop});
  const std::string todo = tmp_.WriteFile("workspace/shop/TODO.md", "- [ ] Rechnung schreiben\n");
  Manifest(shop, "actions:\n  - name: Tests\n    kind: go-test\n");
  const std::string manifest = tmp_.Path("workspace/shop/.orvane/project.yaml");
  // Files written just now would not be in the state that the server keeps between loads, so both
  // are made old before the first request.
  Age(todo);
  Age(manifest);

  // The first load reads the files and the second may use what the server kept; both have to show
  // the same. The load number in the message tells which one failed.
  for (int load = 0; load < 2; ++load) {
    const std::string body = Get("/operations").body;
    EXPECT_TRUE(Has(body, "shop</a> · Rechnung schreiben</span>")) << load;
    EXPECT_TRUE(Has(body, "data-confirm=\"Deklarierte Aktion Tests starten?\"")) << load;
  }

  // Edits of the same size, made now.
  tmp_.WriteFile("workspace/shop/TODO.md", "- [x] Rechnung schreiben\n");
  Manifest(shop, "actions:\n  - name: Build\n    kind: go-build\n");
  std::string body = Get("/operations").body;
  EXPECT_TRUE(Has(body, "☑ <a href=\"/projects/" + shop.ID + "\">shop</a> · Rechnung schreiben</span>"));
  EXPECT_TRUE(Has(body, "data-confirm=\"Deklarierte Aktion Build starten?\""));
  EXPECT_FALSE(Has(body, "Deklarierte Aktion Tests starten?"));

  // Removed: the board is empty, and the project declares nothing any more.
  std::filesystem::remove(todo);
  std::filesystem::remove(manifest);
  body = Get("/operations").body;
  EXPECT_TRUE(Has(body, "Keine Markdown-Checkboxen gefunden."));
  // Without its manifest the project leaves the table and enters the count beneath it, here in the
  // singular form.
  EXPECT_TRUE(Has(body, "Keine .orvane/project.yaml bei 1 weiteren Projekt."));
  EXPECT_FALSE(Has(body, "Deklarierte Aktion Build starten?"));
}

TEST_F(OperationsTest, EmptyStoreShowsEveryEmptyState) {
  // No project stored: the listing rescans the (empty) workspace.
  const std::string body = Get("/operations").body;
  for (const char* empty : {"Keine Ports erkannt oder konfiguriert.", "Keine Markdown-Checkboxen gefunden.",
                            "Keine Repositories.", "Noch keine Snapshots.", "Keine manuellen Regeln.",
                            "Keine Abhängigkeiten hinterlegt.", "Noch keine Ereignisse."}) {
    EXPECT_TRUE(Has(body, empty)) << empty;
  }
}

TEST_F(OperationsTest, DeclaredActionsGetTheirFormsAndServicesTheirStatusBox) {
  project::Project shop = MakeProject("shop");
  project::Project api = MakeProject("api");
  project::Project plain = MakeProject("plain");
  Store({shop, api, plain});
  // Three kinds in one manifest: go-test runs once, go-run is a service, and shell is not among
  // the permitted kinds but is listed all the same. The angle brackets in the first name test
  // escaping inside an attribute.
  Manifest(shop,
           "provider: go\nactions:\n  - name: Tests <alle>\n    kind: go-test\n  - name: Server\n    kind: "
           "go-run\n"
           "  - name: Shell\n    kind: shell\n");
  // Services, but no actions.
  Manifest(api, "services:\n  - name: api\n    port: 0\n  - name: web\n    port: 0\n");

  const std::string body = Get("/operations").body;
  EXPECT_TRUE(Has(body, "<td><span class=\"pill\">go</span></td>"));
  // The project without a manifest gets no row; it is counted under the table.
  EXPECT_EQ(CountOf(body, "<td>auto</td>"), 1u);
  EXPECT_FALSE(Has(body, "data-project-id=\"" + plain.ID + "\""));
  EXPECT_TRUE(Has(body, "Keine .orvane/project.yaml bei 1 weiteren Projekt."));
  // Two is the number of services that api declares; shop declares three actions and no service.
  EXPECT_TRUE(Has(body, "<td>2</td>"));
  // One of the two is the note under the table, which counts plain. The other stands in the row of
  // api, which has a manifest but no actions.
  EXPECT_EQ(CountOf(body, "Keine .orvane/project.yaml"), 2u);
  // The one-shot kinds (also one the table lacks) get a confirmed run form.
  EXPECT_EQ(CountOf(body, "action=\"/operations/actions/run\""), 2u);
  EXPECT_TRUE(Has(body, "data-confirm=\"Deklarierte Aktion Tests &lt;alle&gt; starten?\""));
  EXPECT_TRUE(Has(body, "data-confirm=\"Deklarierte Aktion Shell starten?\""));
  // The service: start, stop and its status box, polled every 2 seconds.
  EXPECT_EQ(CountOf(body, "action=\"/operations/actions/start\""), 1u);
  EXPECT_EQ(CountOf(body, "action=\"/operations/actions/stop\""), 1u);
  // The status request names the service by project ID and kind together. The ampersand between
  // them is escaped because it stands in an attribute.
  EXPECT_TRUE(Has(
      body,
      "hx-get=\"/operations/actions/status?project_id=" + shop.ID +
          "&amp;kind=go-run\" hx-trigger=\"load, every 2s\" hx-swap=\"innerHTML\">Status wird geladen …"));
  EXPECT_TRUE(Has(
      body,
      "Erlaubte Aktionstypen: go-test, go-build und go-run. Freie Shell-Kommandos werden nicht akzeptiert."));
  // The page's own script and htmx, both from this server; no inline script.
  EXPECT_TRUE(Has(body, "/htmx.min.js\"></script>"));
  EXPECT_TRUE(Has(body, "/operations.js\"></script>"));
  // This matches a script tag without attributes, so the two tags that load a script file do not
  // trip it.
  EXPECT_FALSE(Has(body, "<script>"));
  EXPECT_FALSE(Has(body, "onclick"));
  EXPECT_FALSE(Has(body, "onsubmit"));
}

// A workspace of many projects, few of which declare anything: the page shows the
// ones that do, counts the others, and pages and filters what grows.
class LargeOperationsTest : public OperationsTest {
 protected:
  void SetUp() override {
    // The base class has to run first, since store_ and tmp_ are used below.
    OperationsTest::SetUp();
    std::vector<project::Project> projects;
    // Projects 0 to 119 are repositories and the last 10 are not. Even numbers are on main and odd
    // ones on feature/x, so 60 repositories match a filter for "feature".
    for (int i = 0; i < 130; ++i) {
      char name[16];
      // Three digits make alphabetical and numeric order the same, so the tests can name a page
      // boundary by index: p049 ends the first page of 50.
      std::snprintf(name, sizeof name, "p%03d", i);
      project::Project p = MakeProject(name);
      p.Git.IsRepo = i < 120;
      p.Git.Branch = i % 2 == 0 ? "main" : "feature/x";
      projects.push_back(p);
    }
    projects_ = projects;
    Store(projects);
    // Just p007 declares an action and just p003 has checkboxes, so each of these sections has 129
    // projects to count as the others.
    Manifest(projects_[7], "actions:\n  - name: Tests\n    kind: go-test\n");
    tmp_.WriteFile("workspace/p003/TODO.md", "- [ ] Rechnung\n- [x] Login\n");
  }
  // Position and name agree, projects_[5] being p005; the tests take the project IDs from here.
  std::vector<project::Project> projects_;
};

TEST_F(LargeOperationsTest, OnlyProjectsWithSomethingToShowGetRowsAndTheOthersAreCounted) {
  const std::string body = Get("/operations").body;
  // Actions: one row, the rest counted with the text a row without actions has.
  EXPECT_EQ(CountOf(body, "<tr data-project-id="), 1u);
  // The sums start from 130 projects: minus p007 for the actions, minus p003 for the board, minus
  // 120 repositories for git. No manifest declares a service yet, so the last count covers all
  // 130.
  EXPECT_TRUE(Has(body, "Keine .orvane/project.yaml bei 129 weiteren Projekten."));
  EXPECT_TRUE(Has(body, "2 Einträge · 129 weitere Projekte ohne Markdown-Checkboxen."));
  EXPECT_TRUE(Has(body, "120 Repositories · 10 weitere Projekte ohne Git."));
  EXPECT_TRUE(Has(body, "130 weitere Projekte ohne Dienste oder erkannte Ports."));
  // A table of contents leads to every section.
  for (const char* anchor : {"service-health", "todo-board", "git-center", "snapshots", "scanner",
                             "dependencies", "actions", "backup-import", "events"}) {
    // Link and target are checked together, because an entry whose ID is missing from the page
    // would lead nowhere.
    EXPECT_TRUE(Has(body, std::string("<a href=\"#") + anchor + "\">")) << anchor;
    EXPECT_TRUE(Has(body, std::string("id=\"") + anchor + "\"")) << anchor;
  }
}

TEST_F(LargeOperationsTest, TheGitOverviewPagesAndFilters) {
  std::string body = Get("/operations").body;
  // The separator after the link ties the match to a list row. Entries 0 to 49 fill the first
  // page, and 120 repositories at 50 a page make three pages.
  EXPECT_TRUE(Has(body, ">p049</a> · "));
  EXPECT_FALSE(Has(body, ">p050</a> · "));
  EXPECT_TRUE(Has(body, "<span>Seite 1 von 3</span>"));
  EXPECT_TRUE(Has(body, "href=\"/operations?git_page=2#git-center\" rel=\"next\""));

  body = Get("/operations?git_page=3&todo_q=Login").body;
  EXPECT_FALSE(Has(body, ">p099</a> · "));
  // Page 3 covers entries 100 to 119, so p100 opens it and p119 closes it. Either branch is
  // accepted here, as the position is what counts.
  EXPECT_TRUE(Has(body, ">p100</a> · feature/x") || Has(body, ">p100</a> · main"));
  EXPECT_TRUE(Has(body, ">p119</a> · "));
  EXPECT_TRUE(Has(body, "href=\"/operations?todo_q=Login&amp;git_page=2#git-center\" rel=\"prev\""));
  // The other section's filter holds on this page, and its form keeps the git page.
  EXPECT_TRUE(Has(body, " · Login</span>"));
  // Of the two items of p003 just "Login" matches the filter.
  EXPECT_FALSE(Has(body, " · Rechnung</span>"));
  EXPECT_TRUE(Has(body, "<input type=\"hidden\" name=\"git_page\" value=\"3\">"));

  // A filter over name and branch, in any letter case; a page beyond the end shows the last.
  body = Get("/operations?git_q=FEATURE&git_page=9").body;
  // The 60 odd-numbered repositories match and fill two pages. The requested page 9 is moved to
  // page 2, which runs from p101 to p119.
  EXPECT_TRUE(Has(body, "<span>Seite 2 von 2</span>"));
  EXPECT_TRUE(Has(body, ">p119</a> · feature/x"));
  EXPECT_FALSE(Has(body, " · main</span>"));
  EXPECT_TRUE(Has(Get("/operations?git_q=zzz").body, "Kein Repository passt zum Filter."));
}

TEST_F(LargeOperationsTest, EventsAreFilteredAndPaged) {
  const Context ctx = Context::Background();
  // Thirty events exceed the 20 of one page, so a second page exists. Every third is an error,
  // from 0 to 27, which makes 10, and these fit on one page.
  for (int i = 0; i < 30; ++i) {
    Ok(store_.AddEvent(ctx, i % 3 == 0 ? "error" : "info", "Ereignis " + std::to_string(i)));
  }
  std::string body = Get("/operations").body;
  EXPECT_EQ(CountOf(body, "<span class=\"event-message\">"), 20u);
  EXPECT_TRUE(Has(body, "href=\"/operations?events_page=2#events\""));
  // The messages read "Ereignis 0" and so on, without the word "error", so this filter has to
  // match the level as well.
  body = Get("/operations?events_q=error").body;
  EXPECT_EQ(CountOf(body, "<span class=\"event-message\">"), 10u);
  EXPECT_TRUE(Has(Get("/operations?events_q=nichts").body, "Kein Ereignis passt zum Filter."));
}

TEST_F(LargeOperationsTest, TheDependencyListsLoadWhenTheFormComesIntoView) {
  const std::string option = "<option value=\"" + projects_[5].ID + "\">p005</option>";
  const std::string body = Get("/operations").body;
  // With three projects the lists are part of the page, as an earlier test shows. With 130 they
  // are left out, and the form is fetched by the request checked below.
  EXPECT_EQ(CountOf(body, option), 0u);
  EXPECT_TRUE(Has(body, "hx-get=\"/operations/dependencies/form\" hx-trigger=\"intersect once\""));
  EXPECT_TRUE(Has(body, "<noscript><a href=\"/operations?deps=all#dependencies\">"));

  const Answer form = Get("/operations/dependencies/form");
  EXPECT_EQ(form.status, 200);
  EXPECT_EQ(CountOf(form.body, option), 2u);
  EXPECT_TRUE(Has(form.body, "<form method=\"post\" action=\"/operations/dependencies/set\""));
  // The fragment takes the place of the element that fetched it. If it carried hx-get itself, it
  // would ask for the form again.
  EXPECT_FALSE(Has(form.body, "hx-get"));
  EXPECT_FALSE(Has(form.body, "<html"));
  EXPECT_EQ(Post("/operations/dependencies/form", "").status, 405);
  // Without script, the page itself can carry the lists.
  EXPECT_EQ(CountOf(Get("/operations?deps=all").body, option), 2u);
}

TEST_F(LargeOperationsTest, TheActionTableLoadsWhenItComesIntoViewOnceItHasManyRows) {
  // Projects 10 to 21 are 12 services, which together with the action of p007 make 13 rows. These
  // 12 are also the number of status boxes expected in the table, as go-test is a one-shot kind
  // and gets none.
  for (size_t i = 10; i < 22; ++i) {
    Manifest(projects_[i], "actions:\n  - name: Server\n    kind: go-run\n");
  }
  const std::string row = "<tr data-project-id=\"" + projects_[15].ID + "\">";
  const std::string body = Get("/operations").body;
  EXPECT_EQ(CountOf(body, "<tr data-project-id="), 0u);
  // Without rows there are no status boxes, so opening the page does not start 12 requests every 2
  // seconds.
  EXPECT_FALSE(Has(body, "/operations/actions/status?"));
  EXPECT_TRUE(Has(body,
                  "<div class=\"action-table-slot\" hx-get=\"/operations/actions/table\" "
                  "hx-trigger=\"intersect once\" hx-swap=\"outerHTML\">"));
  EXPECT_TRUE(Has(body, "13 Projektprofile werden geladen …"));
  EXPECT_TRUE(Has(body, "<noscript><a href=\"/operations?actions=all#actions\">"));
  // The counts need no rows: the table of contents and the note under the table.
  EXPECT_TRUE(Has(body, "<a href=\"#actions\">Aktionen <span class=\"muted\">13</span></a>"));
  // 130 projects minus the 13 with a manifest.
  EXPECT_TRUE(Has(body, "Keine .orvane/project.yaml bei 117 weiteren Projekten."));
  EXPECT_TRUE(Has(
      body,
      "Erlaubte Aktionstypen: go-test, go-build und go-run. Freie Shell-Kommandos werden nicht akzeptiert."));

  const Answer table = Get("/operations/actions/table");
  EXPECT_EQ(table.status, 200);
  EXPECT_EQ(CountOf(table.body, "<tr data-project-id="), 13u);
  EXPECT_EQ(CountOf(table.body, "hx-trigger=\"load, every 2s\" hx-swap=\"innerHTML\">Status wird geladen …"),
            12u);
  EXPECT_TRUE(Has(table.body, row));
  EXPECT_FALSE(Has(table.body, "<html"));
  // The slot is swapped as a whole by outerHTML. If the answer contained a slot again, the table
  // would be requested once more after arriving.
  EXPECT_FALSE(Has(table.body, "action-table-slot"));
  EXPECT_EQ(Post("/operations/actions/table", "").status, 405);
  // Without script, the page itself can carry the table, and its links keep it there.
  const std::string whole = Get("/operations?actions=all").body;
  EXPECT_EQ(CountOf(whole, "<tr data-project-id="), 13u);
  EXPECT_FALSE(Has(whole, "action-table-slot"));
  // The flag follows the section values and is part of the git pager's link too, so turning a page
  // there does not bring the slot back.
  EXPECT_TRUE(Has(whole, "href=\"/operations?git_page=2&amp;actions=all#git-center\""));
}

TEST_F(LargeOperationsTest, TheServicesPageAndTheRefreshKeepsIt) {
  // Projects 0 to 29 get one service each, and for p007 this replaces the manifest with the
  // action. At 25 services a page, page 2 holds the remaining 5. The URLs name another machine, so
  // they are reported as blocked and not requested.
  for (int i = 0; i < 30; ++i) {
    Manifest(
        projects_[static_cast<size_t>(i)],
        "services:\n  - name: svc\n    port: " + std::to_string(1 + i) + "\n    url: http://example.com\n");
  }
  std::string body = Get("/operations?ports_page=2").body;
  // The refresh has to name the page. Without it the panel would jump back to the first 25
  // services at the next interval.
  EXPECT_TRUE(Has(body, "hx-get=\"/operations/health?ports_page=2\""));
  EXPECT_EQ(CountOf(body, "<td>svc</td>"), 5u);
  body = Get("/operations/health?ports_page=2").body;
  EXPECT_TRUE(Has(body, "hx-get=\"/operations/health?ports_page=2\""));
  EXPECT_EQ(CountOf(body, "<td>svc</td>"), 5u);
  // 130 projects minus the 30 that now declare a service.
  EXPECT_TRUE(Has(body, "100 weitere Projekte ohne Dienste oder erkannte Ports."));
  EXPECT_EQ(CountOf(Get("/operations/health").body, "<td>svc</td>"), 25u);
}

TEST_F(OperationsTest, HealthPanelProbesServicesOnThisMachineOnly) {
  LoopbackListener healthy([](const std::string&) { return orvane::testing::Answer("200 OK"); });
  LoopbackListener failing(
      [](const std::string&) { return orvane::testing::Answer("503 Service Unavailable"); });
  // Created without an answer function, this listener provides the port number that the page must
  // show as Frei/Offline.
  LoopbackListener closed;
  project::Project shop = MakeProject("shop");
  Store({shop});
  // The URL of api ends in a slash and its health path begins with one; the probe must still ask
  // for "/health" with a single slash. The service named remote uses the port of the healthy
  // listener but a foreign URL, so the port alone must not lead to a request for that URL.
  Manifest(shop,
           "services:\n"
           "  - name: api\n    port: " +
               std::to_string(healthy.port()) + "\n    url: " + healthy.url() +
               "/\n    health_path: /health\n"
               "  - name: worker\n    port: " +
               std::to_string(failing.port()) + "\n    url: " + failing.url() +
               "\n"
               "  - name: offline\n    port: " +
               std::to_string(closed.port()) + "\n    url: " + closed.url() +
               "\n"
               "  - name: remote\n    port: " +
               std::to_string(healthy.port()) + "\n    url: http://example.com/\n");

  // The full page and the fragment contain the same panel, so every check runs against both.
  for (const std::string& target : {std::string("/operations"), std::string("/operations/health")}) {
    const std::string body = Get(target).body;
    EXPECT_EQ(CountOf(body, "<section id=\"service-health\""), 1u) << target;
    // The link's ID consists of the first 12 characters of the project ID and the position of the
    // service, 0 for api, so it stays the same when the panel is replaced.
    EXPECT_TRUE(Has(body, "<td>api</td>\n        <td>" + std::to_string(healthy.port()) +
                              "</td>\n        <td><span class=\"pill pill-good\">Erreichbar</span></td>\n"
                              "        <td><span class=\"pill pill-good\">Healthy</span></td>\n"
                              "        <td><a id=\"health-" +
                              shop.ID.substr(0, 12) + "-0-open\" href=\"" + healthy.url() +
                              "/\" target=\"_blank\" rel=\"noopener noreferrer\">Browser ↗</a></td>"))
        << body;
    EXPECT_TRUE(Has(body, "<span class=\"muted\">503 Service Unavailable</span>"));
    EXPECT_TRUE(Has(body, "<td>offline</td>\n        <td>" + std::to_string(closed.port()) +
                              "</td>\n        <td><span class=\"pill pill-warn\">Frei/Offline</span></td>"));
    // Another machine: blocked, and no link to it.
    EXPECT_TRUE(Has(body, "<span class=\"muted\">Externe URL blockiert</span>"));
    EXPECT_FALSE(Has(body, "example.com"));
  }
  // No other request may have arrived here, neither for the plain URL of api nor on behalf of
  // remote.
  for (const std::string& line : healthy.requests()) EXPECT_EQ(line, "GET /health HTTP/1.1");
}

// A service URL that names orvane itself would make every probe request a page that
// probes again: the server's own address is never probed, and a request that is itself
// a probe (it carries the probe header) starts no probes.
TEST_F(OperationsTest, ProbesNeverReachThisServerAndAProbeRequestStartsNone) {
  // Takes the place of the server's own address: the configuration names this port, while the real
  // test server listens elsewhere. A probe sent to that address would therefore be recorded here.
  LoopbackListener self([](const std::string&) { return orvane::testing::Answer("200 OK"); });
  LoopbackListener service([](const std::string&) { return orvane::testing::Answer("200 OK"); });
  cfg_.Server.Listen = "127.0.0.1:" + std::to_string(self.port());
  Restart();
  project::Project shop = MakeProject("shop");
  Store({shop});
  Manifest(shop,
           "services:\n"
           "  - name: itself\n    port: " +
               std::to_string(self.port()) + "\n    url: http://localhost:" + std::to_string(self.port()) +
               "/operations/health\n"
               "  - name: api\n    port: " +
               std::to_string(service.port()) + "\n    url: " + service.url() + "\n");

  for (const std::string& target : {std::string("/operations"), std::string("/operations/health")}) {
    const std::string body = Get(target).body;
    EXPECT_EQ(CountOf(body, "<span class=\"pill pill-good\">Healthy</span>"), 1u) << target;  // api only
    // The same request with the probe header gets a panel without services, even though the
    // manifest declares two.
    const std::string probed = Get(target, {{"X-Orvane-Probe", "1"}}).body;
    EXPECT_FALSE(Has(probed, "<td>api</td>")) << target;
    EXPECT_TRUE(Has(probed, "Keine Ports erkannt oder konfiguriert.")) << target;
  }
  EXPECT_TRUE(self.requests().empty());
  // One probe for each of the two targets, from the requests without the header; the two requests
  // with the header add none.
  EXPECT_EQ(service.requests().size(), 2u);
}

TEST_F(OperationsTest, HealthPanelRefreshesItselfAtTheConfiguredInterval) {
  const std::string fragment = Get("/operations/health").body;
  // The section replaces itself through outerHTML, so every answer must bring the refresh
  // attributes again, or polling would end after the first exchange.
  EXPECT_TRUE(Has(fragment,
                  "<section id=\"service-health\" class=\"ops-card ops-wide\" hx-get=\"/operations/health\" "
                  "hx-trigger=\"every 10s\" hx-swap=\"outerHTML\">"));
  EXPECT_TRUE(Has(fragment, "Dienste und Ports <span class=\"muted\">· alle 10s</span>"));
  EXPECT_TRUE(Has(fragment, "Keine Ports erkannt oder konfiguriert."));
  EXPECT_FALSE(Has(fragment, "<html"));

  // The interval appears both in the trigger and in the heading, and both must follow the setting.
  cfg_.Monitoring.RefreshSeconds = 5;
  Restart();
  for (const char* target : {"/operations", "/operations/health"}) {
    const std::string body = Get(target).body;
    EXPECT_TRUE(Has(body, "hx-trigger=\"every 5s\"")) << target;
    EXPECT_TRUE(Has(body, "· alle 5s")) << target;
  }
}

TEST_F(OperationsTest, ListingFailuresAnswer500WithTheirText) {
  Store({MakeProject("shop")});
  (void)store_.Close();
  // The store was closed after the project was saved, so each of these handlers fails when it
  // reads from it. All three have to pass on the store's own error text.
  for (const char* target : {"/operations", "/operations/health", "/operations/actions/table"}) {
    Answer answer = Get(target);
    EXPECT_EQ(answer.status, 500) << target;
    EXPECT_TRUE(Has(answer.body, "database is closed")) << answer.body;
  }
}

TEST_F(OperationsTest, ScanPreviewListsCandidatesEscapedAndStoresNothing) {
  // Windows file names take no "<" or ">"; an ampersand needs escaping as well.
  struct Name {
    std::string raw;
    std::string escaped;
  };
  // Where markup is possible in a file name, the name contains a tag. Elsewhere the folder is
  // literally called "b&amp;shop", and its ampersand must be escaped again, giving
  // "b&amp;amp;shop".
  const Name name =
      path::kSeparator == '/' ? Name{"<b>shop", "&lt;b&gt;shop"} : Name{"b&amp;shop", "b&amp;amp;shop"};
  // The marker file decides the type shown: go.mod gives go, and package.json gives node.
  tmp_.WriteFile("workspace/" + name.raw + "/go.mod", "module shop\n");
  tmp_.WriteFile("workspace/site/package.json", "{}\n");
  Answer preview = Get("/operations/scanner/preview");
  EXPECT_EQ(preview.status, 200);
  EXPECT_EQ(preview.content_type, "text/html; charset=utf-8");
  const std::string& body = preview.body;
  EXPECT_TRUE(Has(body, "<h1>Scan-Vorschau</h1>"));
  EXPECT_TRUE(Has(body, "Diese Vorschau verändert die Datenbank nicht."));
  EXPECT_TRUE(Has(body, "<th>Name</th><th>Root</th><th>Typ</th><th>Pfad</th>"));
  // The name occurs in two cells, alone and at the end of the path, and has to be escaped in both.
  EXPECT_TRUE(Has(body, "<tr><td>" + name.escaped + "</td><td>work</td><td>go</td><td><code>" + root_ +
                            path::kSeparator + name.escaped + "</code></td></tr>"))
      << body;
  EXPECT_TRUE(Has(body, "<td>site</td><td>work</td><td>node</td>"));
  EXPECT_FALSE(Has(body, "<b>shop"));
  // Covers the variant without a tag, for which the check above can never fail.
  EXPECT_FALSE(Has(body, "<td>" + name.raw + "</td>"));
  EXPECT_TRUE(Has(body, "<a href=\"/operations\">Zurück</a>"));
  // Nothing was stored before the request, so a preview that saved its candidates would show here.
  EXPECT_TRUE(Stored().empty());
}

}  // namespace
}  // namespace orvane::web::internal
