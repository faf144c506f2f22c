/*
 * Drives the dashboard page through HTTP requests against the fixture's server and checks the HTML
 * that comes back. A test usually stores projects, requests a page with a query string and looks
 * for exact fragments of markup, so a changed attribute order or label breaks it as surely as
 * changed behaviour. Because the fragments are HTML, ampersands within links read "&amp;". Several
 * tests store again or change the store between requests and expect the next page to follow. Cards
 * and Links reduce a page to what most paging and filter checks need.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using testing::CountOf;
using testing::Answer;
using testing::ServerFixture;

class DashboardTest : public ServerFixture {
 protected:
  // n active projects named p00, p01, ... with README and TODO.
  void StoreMany(int n) {
    std::vector<project::Project> projects;
    projects.reserve(static_cast<size_t>(n));
    // Two digits keep the order by name equal to the order by number: "p9" would sort after "p10",
    // "p09" does not.
    for (int i = 0; i < n; ++i) projects.push_back(MakeProject(fmt::format("p{:02}", i)));
    Store(projects);
  }
  // Projects shown, as cards or as rows of the list view.
  static size_t Cards(const std::string& body) {
    // A page is rendered either as cards or as a list, so one of the two counts is zero and the
    // sum works for both views.
    return CountOf(body, "<article class=\"card\"") + CountOf(body, "<tr class=\"project-row\"");
  }
  // Every link target of the page.
  static std::vector<std::string> Links(const std::string& body) {
    std::vector<std::string> links;
    // The 6 skips the length of href=" to reach the target, which runs up to the next quote.
    // Targets are returned as they stand in the HTML, still escaped: "?page=2&amp;q=".
    for (size_t at = body.find("href=\""); at != std::string::npos; at = body.find("href=\"", at + 1)) {
      size_t start = at + 6;
      links.push_back(body.substr(start, body.find('"', start) - start));
    }
    return links;
  }
};

TEST_F(DashboardTest, HidesArchivedProjectsUnlessAskedFor) {
  project::Project active = MakeProject("active-one");
  project::Project archived = MakeProject("archived-one");
  archived.State = "archived";
  Store({active, archived});

  std::string plain = Get("/").body;
  EXPECT_NE(plain.find("active-one"), std::string::npos);
  EXPECT_EQ(plain.find("archived-one"), std::string::npos);

  std::string all = Get("/?state=all").body;
  EXPECT_NE(all.find("archived-one"), std::string::npos);
  EXPECT_NE(all.find("active-one"), std::string::npos);

  // The state is matched without regard to case, and naming it replaces the default that hides
  // archived projects; the active one drops out.
  std::string only_archived = Get("/?state=ARCHIVED").body;
  EXPECT_NE(only_archived.find("archived-one"), std::string::npos);
  EXPECT_EQ(only_archived.find("active-one"), std::string::npos);

  // Written with a capital it is not the keyword "all" but a state that no project has, so the
  // page is empty.
  std::string not_keyword = Get("/?state=All").body;
  EXPECT_EQ(Cards(not_keyword), 0u);
}

TEST_F(DashboardTest, PagesHoldTwentyFourProjects) {
  // One project more than a page holds, so that the second page exists and has exactly one entry.
  StoreMany(25);
  std::string first = Get("/").body;
  EXPECT_EQ(Cards(first), 24u);
  EXPECT_NE(first.find("Weiter →"), std::string::npos);
  EXPECT_EQ(first.find("← Zurück"), std::string::npos);
  EXPECT_NE(first.find("Seite 1"), std::string::npos);
  // Empty filters still appear in the link with empty values, and the default view is spelled out.
  EXPECT_NE(first.find("href=\"?page=2&amp;q=&amp;state=&amp;sort=&amp;view=cards\""), std::string::npos);

  std::string second = Get("/?page=2").body;
  EXPECT_EQ(Cards(second), 1u);
  // Numbering starts at p00, so the 25th project is p24 and the first 24 fill page one.
  EXPECT_NE(second.find("p24"), std::string::npos);
  EXPECT_NE(second.find("← Zurück"), std::string::npos);
  EXPECT_EQ(second.find("Weiter →"), std::string::npos);

  for (const char* page : {"0", "-3", "abc"}) {
    std::string body = Get(std::string("/?page=") + page).body;
    EXPECT_NE(body.find("Seite 1"), std::string::npos) << page;
    EXPECT_EQ(Cards(body), 24u) << page;
  }
  // A page past the end shows nothing but keeps the way back.
  std::string beyond = Get("/?page=7").body;
  EXPECT_EQ(Cards(beyond), 0u);
  EXPECT_NE(beyond.find("← Zurück"), std::string::npos);
}

TEST_F(DashboardTest, TheLargestPageNumberIsAnEmptyPageWithoutSuccessor) {
  StoreMany(3);
  // This is the largest signed 64-bit number. It parses, so the handler has to cope with it
  // without computing a following page or an offset that overflows; the page before it, ending in
  // 806, can still be linked.
  std::string body = Get("/?page=9223372036854775807").body;
  EXPECT_EQ(Cards(body), 0u);
  EXPECT_NE(body.find("Seite 9223372036854775807"), std::string::npos);
  EXPECT_NE(body.find("href=\"?page=9223372036854775806&amp;"), std::string::npos);
  EXPECT_EQ(body.find("Weiter →"), std::string::npos);
  // One beyond does not parse as a number and counts as page 1.
  EXPECT_EQ(Cards(Get("/?page=9223372036854775808").body), 3u);
}

TEST_F(DashboardTest, PagerLinksCarryTheFiltersButNotTheSnapshot) {
  // More than 24, so that the snapshot's own list has a second page and the pager has a link to
  // check.
  StoreMany(30);
  std::vector<std::string> ids;
  for (const auto& p : Stored()) ids.push_back(p.ID);
  // The ampersand in the name shows that the banner escapes it.
  ASSERT_TRUE(store_.CreateSnapshot(Context::Background(), "Sprint & Co", ids).has_value());
  auto snapshots = store_.ListSnapshots(Context::Background());
  ASSERT_TRUE(snapshots.has_value());
  int64_t snapshot_id = (*snapshots)[0].ID;

  std::string body = Get("/?snapshot=" + std::to_string(snapshot_id) + "&sort=state&view=list").body;
  EXPECT_NE(body.find("Workspace-Snapshot „Sprint &amp; Co“ aktiv"), std::string::npos);
  EXPECT_EQ(Cards(body), 24u);
  EXPECT_NE(body.find("href=\"?page=2&amp;q=&amp;state=&amp;sort=state&amp;view=list\""), std::string::npos);
  // The pager leaves the snapshot; only the forms' return address keeps the user in it.
  for (const std::string& link : Links(body)) EXPECT_EQ(link.find("snapshot="), std::string::npos) << link;

  ASSERT_TRUE(store_.SetFavorite(Context::Background(), ids[0], true).has_value());
  // The search decodes to "p &". It comes back in two encodings: HTML-escaped in the input's
  // value, and percent-encoded as "p%20%26" in the link. Page 2 is asked for because its link back
  // to page 1 is shown whether or not the search finds anything.
  std::string favourites = Get("/?page=2&q=p%20%26&state=all&favorites=1").body;
  EXPECT_NE(favourites.find("value=\"p &amp;\""), std::string::npos);
  EXPECT_NE(favourites.find(
                "href=\"?page=1&amp;q=p%20%26&amp;state=all&amp;sort=&amp;view=cards&amp;favorites=1\""),
            std::string::npos);
}

TEST_F(DashboardTest, SnapshotNarrowsTheList) {
  project::Project in = MakeProject("inside");
  project::Project out = MakeProject("outside");
  Store({in, out});
  ASSERT_TRUE(store_.CreateSnapshot(Context::Background(), "Nur einer", {in.ID}).has_value());
  int64_t id = (*store_.ListSnapshots(Context::Background()))[0].ID;

  std::string body = Get("/?snapshot=" + std::to_string(id)).body;
  EXPECT_NE(body.find("inside"), std::string::npos);
  EXPECT_EQ(body.find("outside"), std::string::npos);
  EXPECT_NE(body.find("Ansicht verlassen"), std::string::npos);

  // "999" is a valid number without a snapshot, "0" and "-1" are below 1, "x" is no number, and "
  // 1" does not parse because the value is not trimmed. Each of them shows the whole list without
  // a banner and not an error.
  for (std::string bad : {"999", "0", "-1", "x", " 1"}) {
    std::string whole = Get("/?snapshot=" + bad).body;
    EXPECT_NE(whole.find("outside"), std::string::npos) << bad;
    EXPECT_EQ(whole.find("Workspace-Snapshot"), std::string::npos) << bad;
  }
}

TEST_F(DashboardTest, CountersDescribeAllFilteredProjects) {
  std::vector<project::Project> projects;
  for (int i = 0; i < 30; ++i) {
    project::Project p = MakeProject(fmt::format("p{:02}", i));
    // The first 20 are repositories and the first 3 of these are dirty. The page shows 24 cards,
    // but the counters speak of all 30; the three dirty projects are also the only ones with a
    // warning.
    p.Git.IsRepo = i < 20;
    p.Git.Dirty = i < 3;
    projects.push_back(p);
  }
  Store(projects);
  std::string body = Get("/").body;
  EXPECT_NE(body.find("<strong id=\"count-projects\">30</strong><span>Projekte</span>"), std::string::npos);
  EXPECT_NE(body.find("<strong id=\"count-repos\">20</strong><span>Git-Repositories</span>"),
            std::string::npos);
  EXPECT_NE(body.find("<strong id=\"count-dirty\">3</strong><span>Dirty</span>"), std::string::npos);
  EXPECT_NE(body.find("<strong id=\"count-warnings\">3</strong><span>Zu prüfen</span>"), std::string::npos);
}

TEST_F(DashboardTest, ListsAtMostEightWarningsMostUrgentFirst) {
  std::vector<project::Project> projects;
  for (int i = 0; i < 6; ++i) {
    project::Project p = MakeProject(fmt::format("notice{}", i));
    p.ReadmePath.clear();
    p.TodoPath.clear();  // two warnings each
    projects.push_back(p);
  }
  // The second argument makes a project whose path cannot be reached. Its name sorts behind all
  // the others, so a first place in the warnings can come only from its urgency.
  projects.push_back(MakeProject("zz-gone", true));
  std::string body;
  Store(projects);
  body = Get("/").body;
  EXPECT_NE(body.find("Aufmerksamkeit nötig"), std::string::npos);
  // Six projects with two notices each and one critical warning make 13 entries, of which the list
  // shows 8. Without ordering before the cut, the critical one could be lost.
  EXPECT_EQ(CountOf(body, "<li><a class="), 8u);
  size_t critical = body.find("<li><a class=\"critical\"");
  size_t first_notice = body.find("<li><a class=\"notice\"");
  ASSERT_NE(critical, std::string::npos);
  EXPECT_LT(critical, first_notice);
  EXPECT_NE(body.find("<strong>zz-gone</strong> Projektpfad nicht erreichbar"), std::string::npos);
  EXPECT_EQ(body.find("<strong>zz-gone</strong> README"), std::string::npos);
  // Counts projects and not warnings: six with notices and one unreachable give 7, neither the 13
  // warnings nor the 8 listed.
  EXPECT_NE(body.find("<strong id=\"count-warnings\">7</strong>"), std::string::npos);
}

TEST_F(DashboardTest, GroupsCardsIntoCollectionPanels) {
  project::Project a = MakeProject("alpha");
  project::Project b = MakeProject("beta");
  Store({a, b});
  ASSERT_TRUE(store_.CreateCollection(Context::Background(), "Kunden").has_value());
  ASSERT_TRUE(store_.CreateCollection(Context::Background(), "Leer").has_value());
  auto collections = Collections();
  // Only alpha is assigned. Leer stays without projects and beta belongs to no collection, so each
  // kind of panel occurs once.
  ASSERT_TRUE(store_.AssignProjectCollection(Context::Background(), a.ID, collections[0].ID).has_value());

  std::string body = Get("/").body;
  size_t kunden = body.find(">Kunden</h2>");
  size_t leer = body.find(">Leer</h2>");
  size_t weitere = body.find(">Weitere Projekte</h2>");
  ASSERT_NE(kunden, std::string::npos);
  ASSERT_NE(leer, std::string::npos);
  ASSERT_NE(weitere, std::string::npos);
  size_t alpha = body.find("data-project-id=\"" + a.ID + "\"");
  size_t beta = body.find("data-project-id=\"" + b.ID + "\"");
  // Positions in the page stand for nesting: alpha lies between the headings Kunden and Leer, and
  // beta behind the heading of the projects without a collection.
  EXPECT_LT(kunden, alpha);
  EXPECT_LT(alpha, leer);
  EXPECT_LT(weitere, beta);
  EXPECT_NE(body.find("<span class=\"panel-count\">0 Projekte</span>"), std::string::npos);
  EXPECT_NE(body.find("Projekte hierher ziehen oder über die Auswahl zuordnen."), std::string::npos);
  // Folder 0 is the panel of the unassigned projects; it takes the same ID that a project without
  // a collection carries.
  EXPECT_NE(body.find("data-folder-id=\"0\""), std::string::npos);
  EXPECT_NE(body.find("<option value=\"" + std::to_string(collections[0].ID) + "\" selected>Kunden</option>"),
            std::string::npos);

  // With beta sorted in as well, the unassigned panel has nothing left and says so.
  ASSERT_TRUE(store_.AssignProjectCollection(Context::Background(), b.ID, collections[1].ID).has_value());
  EXPECT_NE(Get("/").body.find("Alle sichtbaren Projekte sind einsortiert."), std::string::npos);
}

TEST_F(DashboardTest, CardShowsBadgesCommitAndForms) {
  project::Project p = MakeProject("api");
  p.State = "paused";
  p.Favorite = true;
  p.Labels = {"backend", "kunde"};
  p.Git.IsRepo = true;
  p.Git.Branch = "main";
  p.Git.Dirty = true;
  p.Git.Ahead = 2;
  p.Git.Behind = 1;
  // Angle brackets in a commit subject must reach the page escaped, as the check below expects.
  p.Git.LastCommitSubject = "Fix <login>";
  p.Git.LastCommitAt = *ParseRFC3339("2024-03-05T14:07:00Z");
  p.Description = "Die API";
  // Counterpart without a commit and not a favourite, so the same page also has to show the empty
  // commit line and the opposite favourite form.
  project::Project q = MakeProject("quiet");
  Store({p, q});
  std::string body = Get("/").body;
  EXPECT_NE(body.find("work · go"), std::string::npos);
  EXPECT_NE(body.find("<span class=\"badge state-paused\">paused</span>"), std::string::npos);
  EXPECT_NE(body.find("main · dirty · ↑2 · ↓1"), std::string::npos);
  EXPECT_NE(body.find("<span class=\"badge badge-label\" title=\"backend\">backend</span>"),
            std::string::npos);
  EXPECT_NE(body.find("★ Favorit"), std::string::npos);
  EXPECT_NE(body.find("Fix &lt;login&gt;</span> <span class=\"commit-time\">05.03.2024 · 14:07</span>"),
            std::string::npos);
  EXPECT_NE(body.find("Keine Commit-Informationen"), std::string::npos);
  EXPECT_NE(body.find("href=\"/projects/" + p.ID + "/editor\">WebIDE</a>"), std::string::npos);
  // The hidden value is the state the button switches to: the favourite sends 0, the other project
  // sends 1.
  EXPECT_NE(body.find("<input type=\"hidden\" name=\"favorite\" value=\"0\">"), std::string::npos);
  EXPECT_NE(body.find("<input type=\"hidden\" name=\"favorite\" value=\"1\">"), std::string::npos);
  EXPECT_NE(body.find("class=\"health health-warning\" role=\"img\" aria-label=\"Zustand: Needs attention\" "
                      "title=\"Needs attention\""),
            std::string::npos);
  EXPECT_NE(body.find("<p class=\"card-description clamp\" title=\"Die API\">Die API</p>"),
            std::string::npos);
}

TEST_F(DashboardTest, LongDescriptionsAndSubjectsCanTakeTheFocusToShowThemWhole) {
  project::Project p = MakeProject("wordy");
  // Long enough to be cut off in display, while the second project's "kurz" and "Fix" fit. Only
  // the long texts get a tabindex, so the keyboard does not stop at texts that are already whole.
  p.Description = std::string(500, 'd');
  p.Git.IsRepo = true;
  p.Git.LastCommitSubject = std::string(600, 's');
  p.Git.LastCommitAt = *ParseRFC3339("2024-03-14T09:00:00Z");
  project::Project q = MakeProject("brief");
  q.Description = "kurz";
  q.Git.IsRepo = true;
  q.Git.LastCommitSubject = "Fix";
  q.Git.LastCommitAt = *ParseRFC3339("2024-03-14T09:00:00Z");
  Store({p, q});
  for (const char* view : {"cards", "list"}) {
    std::string body = Get(std::string("/?view=") + view).body;
    // The whole subject stays in the page, as text and as the title.
    EXPECT_EQ(CountOf(body, ">" + p.Git.LastCommitSubject + "</span>"), 1u) << view;
    EXPECT_EQ(CountOf(body, "title=\"" + p.Git.LastCommitSubject + "\" tabindex=\"0\">"), 1u) << view;
    // The title is followed directly by ">", which proves that no tabindex was added to the short
    // subject.
    EXPECT_EQ(CountOf(body, "title=\"Fix\">Fix</span>"), 1u) << view;
  }
  // Descriptions are checked in the cards view, the default.
  std::string cards = Get("/").body;
  EXPECT_NE(cards.find("title=\"" + p.Description + "\" tabindex=\"0\">" + p.Description + "</p>"),
            std::string::npos);
  EXPECT_NE(cards.find("title=\"kurz\">kurz</p>"), std::string::npos);
}

TEST_F(DashboardTest, FavouritesSwitchOnlyWithOne) {
  project::Project fav = MakeProject("fav");
  fav.Favorite = true;
  Store({fav, MakeProject("plain")});
  EXPECT_EQ(Cards(Get("/?favorites=1").body), 1u);
  // Only "1" switches the filter on; "true" is ignored and both projects are shown.
  EXPECT_EQ(Cards(Get("/?favorites=true").body), 2u);
}

TEST_F(DashboardTest, ChangesFilterKeepsRepositoriesWithUncommittedWork) {
  project::Project dirty = MakeProject("dirty");
  dirty.Git.IsRepo = true;
  dirty.Git.Dirty = true;
  // A repository without changes and a project without git both have to drop out, so being a
  // repository alone is not enough.
  project::Project clean = MakeProject("clean");
  clean.Git.IsRepo = true;
  Store({dirty, clean, MakeProject("plain")});
  std::string body = Get("/?dirty=1").body;
  EXPECT_EQ(Cards(body), 1u);
  EXPECT_NE(body.find(">dirty</a>"), std::string::npos);
  EXPECT_NE(body.find("name=\"dirty\" value=\"1\" checked"), std::string::npos);
  // An unknown value leaves the switch off, which brings back all three.
  EXPECT_EQ(Cards(Get("/?dirty=yes").body), 3u);
  // The filter survives paging.
  std::vector<project::Project> many;
  // Thirty matches fill more than one page; with 24 or fewer there would be no next link to carry
  // the filter.
  for (int i = 0; i < 30; ++i) {
    project::Project p = MakeProject(fmt::format("d{:02}", i));
    p.Git.IsRepo = true;
    p.Git.Dirty = true;
    many.push_back(p);
  }
  Store(many);
  EXPECT_NE(Get("/?dirty=1").body.find("&amp;view=cards&amp;dirty=1\""), std::string::npos);
}

TEST_F(DashboardTest, TheCountersLeadToTheirFilterWithinTheCurrentView) {
  project::Project dirty = MakeProject("dirty");
  dirty.Git.IsRepo = true;
  dirty.Git.Dirty = true;
  project::Project untodo = MakeProject("untodo");
  untodo.TodoPath.clear();
  project::Project fine = MakeProject("fine");
  Store({dirty, untodo, fine});

  // Starts on page 3 on purpose of the links' target: a counter keeps the search and sort order
  // but leads to page 1, since the narrowed list may have fewer pages.
  std::string body = Get("/?q=work&sort=commit&page=3").body;
  EXPECT_NE(body.find("class=\"counter counter-link\" "
                      "href=\"?page=1&amp;q=work&amp;state=&amp;sort=commit&amp;view=cards&amp;"
                      "dirty=1\"><strong id=\"count-dirty\">1</strong><span>Dirty</span></a>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("class=\"counter counter-link\" "
                      "href=\"?page=1&amp;q=work&amp;state=&amp;sort=commit&amp;view=cards&amp;"
                      "warnings=1\"><strong id=\"count-warnings\">2</strong><span>Zu prüfen</span></a>"),
            std::string::npos);

  // "warnings" keeps the projects with a warning, and counts only them.
  std::string warned = Get("/?warnings=1").body;
  EXPECT_EQ(Cards(warned), 2u);
  EXPECT_NE(warned.find(">dirty</a>"), std::string::npos);
  EXPECT_NE(warned.find(">untodo</a>"), std::string::npos);
  EXPECT_NE(warned.find("<strong id=\"count-projects\">2</strong>"), std::string::npos);
  EXPECT_NE(warned.find("name=\"warnings\" value=\"1\" checked"), std::string::npos);
  EXPECT_NE(warned.find("aria-current=\"true\"><strong id=\"count-warnings\">"), std::string::npos);
  EXPECT_EQ(Cards(Get("/?warnings=yes").body), 3u);
  // Both switches have to hold at once: untodo has a warning but is not dirty.
  EXPECT_EQ(Cards(Get("/?warnings=1&dirty=1").body), 1u);
  // The filter survives paging.
  std::vector<project::Project> many;
  for (int i = 0; i < 30; ++i) {
    project::Project p = MakeProject(fmt::format("w{:02}", i));
    p.TodoPath.clear();
    many.push_back(p);
  }
  Store(many);
  EXPECT_NE(Get("/?warnings=1").body.find("&amp;view=cards&amp;warnings=1\" rel=\"next\""),
            std::string::npos);
}

TEST_F(DashboardTest, TheListViewsColumnHeadersSort) {
  Store({MakeProject("alpha")});
  struct Case {
    std::string sort;
    std::string sorted_column;  // empty: no column names the order
    std::string direction;
  };
  // An unknown sort key falls back to the order by name, and the Name column is marked for it.
  // "opened" is a valid order without a column of its own, so no header may be marked.
  const Case cases[] = {
      {"", "Name", "ascending"},
      {"nonsense", "Name", "ascending"},
      {"state", "Status", "ascending"},
      {"commit", "Letzter Commit", "descending"},
      {"opened", "", ""},
  };
  for (const Case& c : cases) {
    std::string body = Get("/?view=list&q=al&sort=" + c.sort).body;
    // All three header links are checked under each sort order, because they must not depend on
    // the current one. Name has the empty key, as it is the default order; each link starts at
    // page 1 and keeps search and view.
    for (const auto& [label, key] : {std::pair<std::string, std::string>{"Name", ""},
                                     {"Status", "state"},
                                     {"Letzter Commit", "commit"}}) {
      EXPECT_NE(body.find(fmt::format("<a class=\"sort-link\" href=\"?page=1&amp;q=al&amp;state=&amp;sort={}"
                                      "&amp;view=list\" data-sort=\"{}\">{}",
                                      key, key, label)),
                std::string::npos)
          << c.sort << " " << label;
    }
    // At most one header carries the mark: two would contradict each other for a screen reader.
    EXPECT_EQ(CountOf(body, "aria-sort="), c.sorted_column.empty() ? 0u : 1u) << c.sort;
    if (!c.sorted_column.empty()) {
      // The direction and the marked label are looked up separately; together with the count of
      // one above, they pin the mark to a single header.
      EXPECT_NE(body.find("<th scope=\"col\" aria-sort=\"" + c.direction + "\"><a class=\"sort-link\""),
                std::string::npos)
          << c.sort;
      EXPECT_NE(body.find(c.sorted_column + "<span class=\"sort-mark\" aria-hidden=\"true\">"),
                std::string::npos)
          << c.sort;
    }
    // The path column offers no sorting, so its header is plain text without a link.
    EXPECT_NE(body.find("<th scope=\"col\">Pfad</th>"), std::string::npos);
  }
}

TEST_F(DashboardTest, ViewListOnlyForExactlyList) {
  Store({MakeProject("alpha")});
  EXPECT_NE(Get("/?view=list").body.find("<main class=\"list-view\""), std::string::npos);
  // The view is compared exactly, unlike the state filter: "LIST" falls back to cards.
  EXPECT_EQ(Get("/?view=LIST").body.find("<main class=\"list-view\""), std::string::npos);
}

TEST_F(DashboardTest, ShowsTheFlashMessageOfTheQuery) {
  // The message comes from the address and may hold markup: "<b>" has to appear as text.
  std::string body = Get("/?flash_kind=error&flash=kaputt%20%3Cb%3E").body;
  EXPECT_NE(body.find("<div class=\"flash flash-error\" role=\"status\">kaputt &lt;b&gt;</div>"),
            std::string::npos);
  // Without a kind the message is shown as information.
  EXPECT_NE(Get("/?flash=hallo").body.find("flash flash-info"), std::string::npos);
  // A kind without a message shows no box. The pattern ends in a space, so it would find a box of
  // whatever kind.
  EXPECT_EQ(Get("/?flash_kind=success").body.find("class=\"flash "), std::string::npos);
}

TEST_F(DashboardTest, ProjectsPathShowsTheSamePage) {
  StoreMany(25);
  std::string body = Get("/projects?page=2").body;
  EXPECT_EQ(Cards(body), 1u);
}

TEST_F(DashboardTest, RendersFormsAndFilterControls) {
  // The chosen state and order must come back preselected, or sending the form again would
  // silently drop them.
  std::string body = Get("/?state=paused&sort=opened").body;
  EXPECT_NE(body.find("<form id=\"project-filters\" method=\"get\" action=\"/\" role=\"search\">"),
            std::string::npos);
  EXPECT_NE(body.find("<option value=\"paused\" selected>Paused</option>"), std::string::npos);
  EXPECT_NE(body.find("<option value=\"opened\" selected>Zuletzt geöffnet</option>"), std::string::npos);
  EXPECT_NE(body.find("placeholder=\"Projekte, Labels, Branches, Ports oder Tooling durchsuchen …\""),
            std::string::npos);
  EXPECT_NE(body.find("<button type=\"button\" id=\"reset-filters\">Reset</button>"), std::string::npos);
  EXPECT_NE(body.find("action=\"/collections/create\""), std::string::npos);
  EXPECT_NE(body.find("↻ Projekte neu scannen"), std::string::npos);
  EXPECT_NE(body.find("orvane-filters"), std::string::npos);
  EXPECT_NE(body.find("orvane-collapsed"), std::string::npos);
}

TEST_F(DashboardTest, NoProjectsStoredMeansAFreshScan) {
  // The folder exists only on disk; nothing is put into the store beforehand.
  tmp_.WriteFile("workspace/found/go.mod", "module found\n");
  std::string body = Get("/").body;
  EXPECT_NE(body.find(">found</a>"), std::string::npos);
  // The scan's result is stored as well as shown, so later requests can read it.
  EXPECT_EQ(Stored().size(), 1u);
}

TEST_F(DashboardTest, AnEmptyPageSaysWhyAndOffersTheWayOut) {
  // Nothing found at all: the configured folders are named.
  std::string nothing = Get("/").body;
  EXPECT_NE(nothing.find("Keine Projekte gefunden"), std::string::npos);
  EXPECT_NE(nothing.find("<code>" + root_ + "</code>"), std::string::npos);
  EXPECT_EQ(nothing.find("Alle sichtbaren Projekte sind einsortiert."), std::string::npos);
  // Zero projects still count as one page; a total of 0 would make the page number read past the
  // end.
  EXPECT_NE(nothing.find("Seite 1 von 1"), std::string::npos);

  StoreMany(30);
  // 30 projects at 24 to a page round up to 2.
  EXPECT_NE(Get("/").body.find("Seite 1 von 2"), std::string::npos);

  // A search without hits: reset, and the archived projects the default filter hides.
  std::string no_hit = Get("/?q=zzz").body;
  EXPECT_NE(no_hit.find("Keine Projekte gefunden"), std::string::npos);
  EXPECT_NE(no_hit.find("Kein Projekt passt zu Suche und Filter."), std::string::npos);
  EXPECT_NE(no_hit.find("class=\"button-link reset-filters-link\" href=\"/\">Filter zurücksetzen"),
            std::string::npos);
  // The way out keeps the search, changes only the state to "all" and goes back to page 1.
  EXPECT_NE(
      no_hit.find("href=\"?page=1&amp;q=zzz&amp;state=all&amp;sort=&amp;view=cards\">Archivierte einblenden"),
      std::string::npos);
  EXPECT_EQ(no_hit.find("Alle sichtbaren Projekte sind einsortiert."), std::string::npos);
  // Archived projects are already included here, so the offer would lead back to the same empty
  // page.
  EXPECT_EQ(Get("/?q=zzz&state=all").body.find("Archivierte einblenden"), std::string::npos);

  // A page past the last one.
  std::string beyond = Get("/?page=7&view=list").body;
  EXPECT_NE(beyond.find("Seite 7 liegt hinter der letzten Seite (2)."), std::string::npos);
  EXPECT_NE(beyond.find("href=\"?page=2&amp;q=&amp;state=&amp;sort=&amp;view=list\">Zur letzten Seite"),
            std::string::npos);
  EXPECT_NE(beyond.find("Seite 7 von 2"), std::string::npos);
  EXPECT_NE(beyond.find("← Zurück"), std::string::npos);
}

TEST_F(DashboardTest, EveryFormSendsTheViewItWasRenderedFor) {
  StoreMany(30);
  ASSERT_TRUE(store_.CreateCollection(Context::Background(), "Kunden").has_value());
  // The flash parameters are in the request but must be missing from the return address, otherwise
  // the old message would show again after each form.
  std::string body = Get("/?page=2&sort=commit&view=list&flash_kind=success&flash=alt").body;
  // Left without the closing quote, so that it matches addresses that end here and those that go
  // on with a fragment.
  const std::string sent = "value=\"/?page=2&amp;sort=commit&amp;view=list";
  // Rescan, create, move, delete, update, and per project favourite and assignment.
  EXPECT_EQ(CountOf(body, "name=\"return_to\" " + sent), 5u + 2u * 6u) << body;
  // Each returns to the place it was sent from: the card or row (favourite and
  // assignment), the collection's panel (move and update), the list (delete); rescan
  // and create stand at the top of the page.
  EXPECT_EQ(CountOf(body, "name=\"return_to\" " + sent + "\""), 2u);
  const int64_t kunden = Collections()[0].ID;
  EXPECT_EQ(CountOf(body, "name=\"return_to\" " + sent + "#folder-" + std::to_string(kunden) + "\""), 2u);
  EXPECT_EQ(CountOf(body, "name=\"return_to\" " + sent + "#project-list\""), 1u);
  // The store holds all 30 projects, of which 24 are on page 1 and are skipped here.
  for (const project::Project& p : Stored()) {
    bool on_page = body.find("data-project-id=\"" + p.ID + "\"") != std::string::npos;
    if (!on_page) continue;
    EXPECT_EQ(CountOf(body, "id=\"p-" + p.ID + "\""), 1u) << p.Name;
    EXPECT_EQ(CountOf(body, "name=\"return_to\" " + sent + "#p-" + p.ID + "\""), 2u) << p.Name;
  }
  EXPECT_NE(body.find("<section class=\"panel\" id=\"folder-" + std::to_string(kunden) + "\""),
            std::string::npos);
  EXPECT_NE(body.find("<section class=\"panel\" id=\"folder-0\""), std::string::npos);
  EXPECT_NE(body.find("data-return-to=\"/?page=2&amp;sort=commit&amp;view=list\""), std::string::npos);
  // No form may fall back to the bare start page and lose the user's place.
  EXPECT_EQ(CountOf(body, "name=\"return_to\" value=\"/\""), 0u);
}

TEST_F(DashboardTest, EachChangeOfTheCatalogueShowsOnTheNextPageAtOnce) {
  project::Project one = MakeProject("one");
  project::Project two = MakeProject("two");
  two.Git.IsRepo = true;
  Store({one, two});
  // Reads the text between the counter's opening tag and the next "<". A missing counter gives
  // "none", so a comparison fails with a readable value.
  auto counter = [](const std::string& body, const std::string& id) {
    const std::string open = "<strong id=\"count-" + id + "\">";
    size_t at = body.find(open);
    if (at == std::string::npos) return std::string("none");
    at += open.size();
    return body.substr(at, body.find('<', at) - at);
  };
  std::string body = Get("/").body;
  EXPECT_EQ(counter(body, "projects"), "2");
  EXPECT_EQ(counter(body, "dirty"), "0");
  EXPECT_EQ(counter(body, "warnings"), "0");

  // A stored change (as a live update or a rescan stores it) is on the next page.
  two.Git.Dirty = true;
  Store({one, two});
  body = Get("/").body;
  EXPECT_EQ(counter(body, "dirty"), "1");
  EXPECT_NE(body.find("<strong>two</strong> Nicht gespeicherte Git-Änderungen"), std::string::npos);
  // Archiving goes straight to the store, not through a page, and the default filter then leaves
  // only the second project.
  ASSERT_TRUE(store_.SetState(Context::Background(), one.ID, "archived").has_value());
  EXPECT_EQ(counter(Get("/").body, "projects"), "1");

  // A folder shown on the page that is gone now shows as gone, counted, at once.
  std::filesystem::remove_all(two.Path);
  body = Get("/").body;
  EXPECT_NE(body.find("<strong>two</strong> Projektpfad nicht erreichbar"), std::string::npos);
  EXPECT_EQ(body.find("<strong>two</strong> Nicht gespeicherte"), std::string::npos);
  // Still 1: the unreachable path takes the place of the warning about uncommitted changes and
  // does not add to it.
  EXPECT_EQ(counter(body, "warnings"), "1");
  // On a page that does not show it, the counters tell the same.
  EXPECT_EQ(counter(Get("/?state=archived").body, "warnings"), "0");
  EXPECT_EQ(counter(Get("/?state=all&page=2").body, "warnings"), "1");
  // Recreating the folder is enough to clear the warning, with no rescan in between.
  tmp_.MakeDir("workspace/two");
  EXPECT_EQ(Get("/").body.find("Projektpfad nicht erreichbar"), std::string::npos);
}

TEST_F(DashboardTest, ErrorPaths) {
  // Listing fails (the store is closed): a 500 page with the error's text.
  ASSERT_TRUE(store_.Close().has_value());
  Answer answer = Get("/");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.content_type, "text/html; charset=utf-8");
  EXPECT_FALSE(answer.body.empty());
  // With the trailing slash this is a different path from "/projects" and has no page, so the
  // answer is 404 and not the store's error.
  EXPECT_EQ(Get("/projects/").status, 404);
}

}  // namespace
}  // namespace orvane::web::internal
