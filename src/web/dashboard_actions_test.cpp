/*
 * Drives the dashboard's POST routes end to end: a test posts a form, checks the status and
 * redirect location, then reads the store back to see what really changed. The tests share a
 * fixture that stores one project without marker files, so a rescan drops that project, and steps
 * that may trigger one come after the checks that need it. Success and failure are told apart by
 * the flash parameters in the location, as both usually answer 303. Requests refused before a
 * handler's redirect show up as 400, 405 or 500 instead.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "web/flash.h"
#include "web/server_fixture.h"

namespace orvane::web::internal {
namespace {

using testing::Answer;
using testing::ServerFixture;

// The test client hands out the Location header percent-decoded; the encoding itself
// is pinned down by the flash tests.
class DashboardActionsTest : public ServerFixture {
 protected:
  // The base fixture is set up first because the helpers called here belong to it. Storing exactly
  // one project is what lets the tests read their result from Stored()[0].
  void SetUp() override {
    ServerFixture::SetUp();
    project_ = MakeProject("alpha");
    Store({project_});
  }
  // Creates the collection directly in the store, so a test of another action does not depend on
  // the create route. The ID is then looked up by name and the first match wins, so names should
  // be unique within a test. Without a match the result is 0, which the handlers never accept as
  // an existing collection's number.
  int64_t NewCollection(const std::string& name) {
    EXPECT_TRUE(store_.CreateCollection(Context::Background(), name).has_value());
    for (const auto& c : Collections()) {
      if (c.Name == name) return c.ID;
    }
    return 0;
  }
  // The record as it was before any request. Tests take the ID from it, but changed fields must be
  // read through Stored(), since this copy does not follow the store.
  project::Project project_;
};

TEST_F(DashboardActionsTest, EveryActionAnswersOtherMethodsWith405AndChangesNothing) {
  for (const char* route : {"/projects/rescan", "/projects/favorite", "/projects/state", "/projects/metadata",
                            "/collections/create", "/collections/delete", "/collections/assign",
                            "/collections/update", "/collections/move"}) {
    // The query carries values that would set the favourite or create a collection if a GET were
    // handled, so the unchanged store checked below means something.
    Answer answer = Get(std::string(route) + "?id=" + project_.ID + "&favorite=1&name=x");
    EXPECT_EQ(answer.status, 405) << route;
    EXPECT_EQ(answer.body, "method not allowed\n") << route;
  }
  EXPECT_FALSE(Stored()[0].Favorite);
  EXPECT_TRUE(Collections().empty());
}

// The flag is compared with exactly "1"; any other text counts as false and clears the favourite
// instead of being refused.
TEST_F(DashboardActionsTest, FavouriteIsSetOnlyByOne) {
  // %20 decodes to a space on both sides of the ID, which the handler trims before the lookup.
  Answer set = Post("/projects/favorite", "id=%20" + project_.ID + "%20&favorite=1&return_to=/");
  EXPECT_EQ(set.status, 303);
  EXPECT_EQ(set.location, "/?flash_kind=success&flash=Favorit aktualisiert");
  EXPECT_TRUE(Stored()[0].Favorite);

  // The favourite is still set from the first request, so this one shows that "true" actively
  // clears it.
  Post("/projects/favorite", "id=" + project_.ID + "&favorite=true");
  EXPECT_FALSE(Stored()[0].Favorite);
}

// Success and failure use different targets: success goes to the address in return_to, while
// failure keeps it only when its path is "/" or "/projects".
TEST_F(DashboardActionsTest, FavouriteReturnsToTheValidatedTarget) {
  std::string page = "/projects/" + project_.ID;
  Answer back = Post("/projects/favorite", "id=" + project_.ID + "&favorite=1&return_to=" + page);
  EXPECT_EQ(back.location, page + "?flash_kind=success&flash=Favorit aktualisiert");

  // A browser reads an address starting with two slashes as another host, so the target falls back
  // to "/".
  Answer foreign = Post("/projects/favorite", "id=" + project_.ID + "&favorite=1&return_to=//evil.example/x");
  EXPECT_EQ(foreign.location, "/?flash_kind=success&flash=Favorit aktualisiert");

  // The path here is /projects/ plus an ID, which is not one of the two dashboard paths, so the
  // error lands on "/" although the same address was accepted above.
  Answer failed = Post("/projects/favorite", "id=unknown&favorite=1&return_to=" + page);
  EXPECT_EQ(failed.location, "/?flash_kind=error&flash=project not found");
}

// The handler only trims the state and leaves judging it to SetState, so " paused " is stored as
// "paused", and the refusal text in the flash is the one SetState returned.
TEST_F(DashboardActionsTest, StateChangesAndRefusals) {
  Answer set = Post("/projects/state", "id=" + project_.ID + "&state=%20paused%20");
  EXPECT_EQ(set.location, "/?flash_kind=success&flash=Projektstatus aktualisiert");
  EXPECT_EQ(Stored()[0].State, "paused");

  Answer refused =
      Post("/projects/state", "id=" + project_.ID + "&state=Active&return_to=/projects/" + project_.ID);
  EXPECT_EQ(refused.location, "/?flash_kind=error&flash=invalid project state");
  // The refused request must leave the earlier value in place.
  EXPECT_EQ(Stored()[0].State, "paused");
}

// A body that cannot be decoded is answered with 400 before any handler runs, so there is no
// redirect and no flash message, not even for the rescan.
TEST_F(DashboardActionsTest, FormsThatDoNotParseAnswer400AndChangeNothing) {
  ASSERT_TRUE(store_.CreateCollection(Context::Background(), "Bleibt").has_value());
  const std::string collection_id = std::to_string(Collections()[0].ID);
  const std::string bodies[] = {
      "id=%zz&name=x",
      // A lone "%" is what a browser sends for text that a script did not escape.
      "id=" + project_.ID + "&description=new+text+100%",
  };
  for (const char* route : {"/projects/favorite", "/projects/state", "/projects/metadata",
                            "/collections/create", "/collections/delete", "/collections/assign",
                            "/collections/update", "/collections/move", "/projects/rescan"}) {
    for (const auto& body : bodies) {
      std::string form = body;
      // Adds a valid collection and project to the broken body. If the readable fields were used
      // anyway, the assign route could succeed, and the empty ProjectIDs check below would catch
      // it.
      form.append("&collection_id=").append(collection_id).append("&project_id=").append(project_.ID);
      Answer answer = Post(route, form);
      EXPECT_EQ(answer.status, 400) << route << " " << body;
      EXPECT_TRUE(answer.body.starts_with("invalid URL escape")) << route << ": " << answer.body;
    }
  }
  ASSERT_EQ(Collections().size(), 1u);
  EXPECT_EQ(Collections()[0].Name, "Bleibt");
  EXPECT_TRUE(Collections()[0].ProjectIDs.empty());
  EXPECT_EQ(Stored()[0].Description, "");
  EXPECT_FALSE(Stored()[0].Favorite);
}

TEST_F(DashboardActionsTest, TextThatIsNotCleanUtf8IsRefusedAndNeverStored) {
  struct Case {
    std::string route;
    std::string body;
  };
  // %FF can never occur in UTF-8, while %C2%85 is well-formed but encodes the control character
  // U+0085. Names and labels must also stay on one line, so a line break is refused there, and the
  // bell character is refused even in the multi-line notes.
  const Case cases[] = {
      {"/collections/create", "name=a%FFb"},
      {"/collections/create", "name=a%00b"},
      {"/collections/create", "name=line%0Abreak"},
      {"/collections/create", "name=tab%09here"},
      {"/collections/create", "name=c1%C2%85char"},
      {"/projects/metadata", "id=" + project_.ID + "&description=x&notes=bell%07"},
      {"/projects/metadata", "id=" + project_.ID + "&description=x&labels=a%0Ab"},
  };
  for (const auto& c : cases) {
    Answer answer = Post(c.route, c.body);
    EXPECT_EQ(answer.status, 400) << c.body;
    EXPECT_TRUE(answer.body.starts_with("invalid form value for ")) << c.body << ": " << answer.body;
  }
  EXPECT_TRUE(Collections().empty());
  EXPECT_EQ(Stored()[0].Notes, "");

  // Notes and descriptions are multi-line: tabs and line breaks are kept.
  Answer saved =
      Post("/projects/metadata", "id=" + project_.ID + "&description=zwei%0D%0AZeilen&notes=a%09b%0Ac%C3%A4");
  EXPECT_EQ(saved.status, 303);
  // %09 and %0A arrive as a real tab and line feed, and the two bytes %C3%A4 as one "ä".
  EXPECT_EQ(Stored()[0].Notes, "a\tb\ncä");
}

// This action ignores return_to: both outcomes lead to the page built from the posted ID.
TEST_F(DashboardActionsTest, MetadataReturnsToTheProjectPage) {
  // 5000 characters of notes are still accepted and 5001, further down, are refused, which pins
  // the limit from both sides.
  Answer saved = Post("/projects/metadata", "id=" + project_.ID + "&description=Die+API&notes=" +
                                                std::string(5000, 'n') + "&labels=backend%2C+kunde");
  EXPECT_EQ(saved.status, 303);
  EXPECT_EQ(saved.location,
            "/projects/" + project_.ID + "?flash_kind=success&flash=Projektinformationen gespeichert");
  project::Project stored = Stored()[0];
  EXPECT_EQ(stored.Description, "Die API");
  // The field decodes to "backend, kunde"; it is split at the comma and the space after it is
  // dropped.
  EXPECT_EQ(stored.Labels, (std::vector<std::string>{"backend", "kunde"}));

  Answer too_long = Post("/projects/metadata", "id=" + project_.ID + "&notes=" + std::string(5001, 'n'));
  EXPECT_EQ(too_long.location,
            "/projects/" + project_.ID + "?flash_kind=error&flash=project metadata is too long");
  // The target is built before the outcome is known, so even an ID without a project is sent to
  // its own address.
  Answer unknown = Post("/projects/metadata", "id=nope&description=x");
  EXPECT_EQ(unknown.location, "/projects/nope?flash_kind=error&flash=project not found");
}

// The steps build on each other: later ones rely on the names, order and IDs left by earlier ones.
TEST_F(DashboardActionsTest, CollectionsAreCreatedRenamedMovedAndDeleted) {
  // Each "+" decodes to a space, and the name is stored without them.
  Answer created = Post("/collections/create", "name=+Kunden+");
  EXPECT_EQ(created.location, "/?flash_kind=success&flash=Projektmappe angelegt");
  Post("/collections/create", "name=Intern");
  auto collections = Collections();
  ASSERT_EQ(collections.size(), 2u);
  EXPECT_EQ(collections[0].Name, "Kunden");
  // The IDs are kept because positions in the list change with the move below, while IDs do not.
  int64_t kunden = collections[0].ID;
  int64_t intern = collections[1].ID;

  Answer renamed =
      Post("/collections/update", "id=" + std::to_string(kunden) + "&name=Kundschaft&color=%23AB12cd");
  EXPECT_EQ(renamed.location, "/?flash_kind=success&flash=Projektmappe aktualisiert");
  EXPECT_EQ(Collections()[0].Name, "Kundschaft");

  Answer bad_color = Post("/collections/update", "id=" + std::to_string(kunden) + "&name=X&color=red");
  EXPECT_EQ(bad_color.location, "/?flash_kind=error&flash=invalid collection color");

  // The first collection has nothing above it, so moving it up succeeds and changes nothing. The
  // location is a bare "/" because the move action passes an empty success message.
  Answer first_up = Post("/collections/move", "id=" + std::to_string(kunden) + "&direction=-1");
  EXPECT_EQ(first_up.status, 303);
  EXPECT_EQ(first_up.location, "/");
  EXPECT_EQ(Collections()[0].ID, kunden);

  // Moving down by one places it behind the other collection, so "Intern" is now first.
  Answer down = Post("/collections/move", "id=" + std::to_string(kunden) + "&direction=1");
  EXPECT_EQ(down.location, "/");
  EXPECT_EQ(Collections()[0].ID, intern);

  Answer deleted = Post("/collections/delete", "id=" + std::to_string(kunden));
  EXPECT_EQ(deleted.location, "/?flash_kind=success&flash=Projektmappe entfernt; Projekte bleiben erhalten");
  ASSERT_EQ(Collections().size(), 1u);
  // Deleting a collection must not remove projects from the store.
  EXPECT_EQ(Stored().size(), 1u);
}

TEST_F(DashboardActionsTest, AssignmentMovesAndRemoves) {
  int64_t kunden = NewCollection("Kunden");
  Answer assigned =
      Post("/collections/assign", "project_id=+" + project_.ID + "+&collection_id=" + std::to_string(kunden));
  EXPECT_EQ(assigned.location, "/?flash_kind=success&flash=Projektzuordnung aktualisiert");
  EXPECT_EQ(Collections()[0].ProjectIDs, std::vector<std::string>{project_.ID});

  // Only negative numbers are refused by the handler; 0 reaches the store and takes the project
  // out of its collection.
  Answer removed = Post("/collections/assign", "project_id=" + project_.ID + "&collection_id=0");
  EXPECT_EQ(removed.location, "/?flash_kind=success&flash=Projektzuordnung aktualisiert");
  EXPECT_TRUE(Collections()[0].ProjectIDs.empty());

  // 9999 is a well-formed number, so the handler lets it through and the message comes from the
  // store. The same holds for the blank project ID below, which is trimmed to an empty string.
  Answer unknown = Post("/collections/assign", "project_id=" + project_.ID + "&collection_id=9999");
  EXPECT_EQ(unknown.location, "/?flash_kind=error&flash=collection not found");
  Answer empty_project = Post("/collections/assign", "project_id=+&collection_id=" + std::to_string(kunden));
  EXPECT_EQ(empty_project.location, "/?flash_kind=error&flash=project id is empty");
}

// The German messages come from the handlers' own checks, so seeing them shows the request ended
// before any store call.
TEST_F(DashboardActionsTest, InvalidCollectionNumbersAreRefusedBeforeTheStore) {
  int64_t kunden = NewCollection("Kunden");
  const std::string invalid = "/?flash_kind=error&flash=ungueltige Projektmappe";
  EXPECT_EQ(Post("/collections/delete", "id=0").location, invalid);
  EXPECT_EQ(Post("/collections/delete", "id=abc").location, invalid);
  // %2B decodes to a plus sign, which the number reader accepts, so this really deletes the
  // collection and a new one is needed for the checks that follow.
  EXPECT_EQ(Post("/collections/delete", "id=%2B" + std::to_string(kunden)).location,
            "/?flash_kind=success&flash=Projektmappe entfernt; Projekte bleiben erhalten");
  kunden = NewCollection("Kunden");
  // Unlike project IDs, numbers are not trimmed, so a leading space makes a valid ID invalid.
  EXPECT_EQ(Post("/collections/delete", "id=%20" + std::to_string(kunden)).location, invalid);
  EXPECT_EQ(Post("/collections/assign", "project_id=" + project_.ID + "&collection_id=-1").location, invalid);
  // A missing collection_id is refused and not read as 0, which would silently remove the project
  // from its collection.
  EXPECT_EQ(Post("/collections/assign", "project_id=" + project_.ID).location, invalid);
  EXPECT_EQ(Post("/collections/update", "id=-4&name=x&color=%23000000").location, invalid);
  // Only the recreated collection is left, so none of the refused requests touched it.
  EXPECT_EQ(Collections().size(), 1u);

  // The move action reports a bad ID and a bad direction with the same message; directions other
  // than -1 and 1 are refused, as is a missing one.
  const std::string order = "/?flash_kind=error&flash=ungueltige Sortierung";
  EXPECT_EQ(Post("/collections/move", "id=" + std::to_string(kunden) + "&direction=2").location, order);
  EXPECT_EQ(Post("/collections/move", "id=0&direction=1").location, order);
  EXPECT_EQ(Post("/collections/move", "id=" + std::to_string(kunden)).location, order);
}

// The handler passes the name on unchecked, here three spaces, and shows the store's refusal as
// the flash text.
TEST_F(DashboardActionsTest, CreatingABlankCollectionReportsTheStoresText) {
  EXPECT_EQ(Post("/collections/create", "name=+++").location,
            "/?flash_kind=error&flash=collection name is empty");
}

TEST_F(DashboardActionsTest, RescanReturnsHomeWithoutMessage) {
  // The go.mod file is the marker that makes the scan recognise this folder as a project.
  tmp_.WriteFile("workspace/found/go.mod", "module found\n");
  Answer rescanned = Post("/projects/rescan", "");
  EXPECT_EQ(rescanned.status, 303);
  EXPECT_EQ(rescanned.location, "/");
  auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u);  // the stored alpha had no marker; the scan replaced it
  EXPECT_EQ(stored[0].Name, "found");
}

TEST_F(DashboardActionsTest, EveryDashboardFormReturnsToTheViewItWasSentFrom) {
  const std::string view = "/?page=3&sort=commit&view=list&favorites=1";
  // The view still shows the message of the previous action; the new one replaces it.
  const std::string sent_from = urlQueryEscape(view + "&flash_kind=success&flash=alt");
  // The address has its own "&" signs, so it must be escaped; otherwise the form would split it
  // and return_to would end at "page=3".
  const std::string back = "return_to=" + sent_from;
  int64_t kunden = NewCollection("Kunden");
  const std::string id = std::to_string(kunden);
  struct Case {
    std::string route, form, location;
  };
  // The cases run in this order against one store: assign, update and move need the collection
  // that the last case deletes. Handler refusals, store refusals and successes are mixed, since
  // all must return to the same view, and the silent move adds no flash parameters at all.
  const Case cases[] = {
      {"/projects/favorite", "id=" + project_.ID + "&favorite=1",
       view + "&flash_kind=success&flash=Favorit aktualisiert"},
      {"/projects/state", "id=" + project_.ID + "&state=nope",
       view + "&flash_kind=error&flash=invalid project state"},
      {"/collections/create", "name=Privat", view + "&flash_kind=success&flash=Projektmappe angelegt"},
      {"/collections/assign", "project_id=" + project_.ID + "&collection_id=" + id,
       view + "&flash_kind=success&flash=Projektzuordnung aktualisiert"},
      {"/collections/assign", "project_id=" + project_.ID + "&collection_id=-1",
       view + "&flash_kind=error&flash=ungueltige Projektmappe"},
      {"/collections/update", "id=" + id + "&name=K&color=%23112233",
       view + "&flash_kind=success&flash=Projektmappe aktualisiert"},
      {"/collections/move", "id=" + id + "&direction=-1", view},
      {"/collections/move", "id=" + id + "&direction=5",
       view + "&flash_kind=error&flash=ungueltige Sortierung"},
      {"/collections/delete", "id=" + id,
       view + "&flash_kind=success&flash=Projektmappe entfernt; Projekte bleiben erhalten"},
  };
  for (const Case& c : cases) {
    Answer answer = Post(c.route, c.form + "&" + back);
    EXPECT_EQ(answer.status, 303) << c.route;
    EXPECT_EQ(answer.location, c.location) << c.route << " " << c.form;
  }
  // Checked before the request for an unknown project below, because looking one up can rescan and
  // drop the stored project.
  EXPECT_TRUE(Stored()[0].Favorite);

  // Another host is never a return address; a failed change never returns to a project
  // page, whose project may be the one that is gone.
  EXPECT_EQ(Post("/collections/create", "name=X&return_to=https://evil.example/").location,
            "/?flash_kind=success&flash=Projektmappe angelegt");
  // The failing project page is replaced by "/", although its address is local.
  EXPECT_EQ(Post("/projects/state", "id=gone&state=paused&return_to=/projects/gone").location,
            "/?flash_kind=error&flash=project not found");
}

TEST_F(DashboardActionsTest, TheWayBackEndsAtTheCardOrPanelTheFormWasSentFrom) {
  // A failed change can return here too, because the path is cut at the first "?" or "#":
  // "/?page=2&q=a#p-1" gives "/", so the whole address with its anchor is kept.
  const std::string view = "/?page=2&q=a";
  const std::string card = "#p-" + project_.ID;
  const std::string id = std::to_string(NewCollection("Kunden"));
  struct Case {
    std::string route, form, anchor, location;
  };
  // The flash parameters must be placed before the "#", since a browser treats all that follows it
  // as the anchor and would not send it to the server.
  const Case cases[] = {
      {"/projects/favorite", "id=" + project_.ID + "&favorite=1", card,
       view + "&flash_kind=success&flash=Favorit aktualisiert" + card},
      {"/projects/state", "id=" + project_.ID + "&state=paused", "#project-actions",
       view + "&flash_kind=success&flash=Projektstatus aktualisiert#project-actions"},
      {"/collections/assign", "project_id=" + project_.ID + "&collection_id=" + id, card,
       view + "&flash_kind=success&flash=Projektzuordnung aktualisiert" + card},
      {"/collections/update", "id=" + id + "&name=K&color=%23112233", "#folder-" + id,
       view + "&flash_kind=success&flash=Projektmappe aktualisiert#folder-" + id},
      {"/collections/move", "id=" + id + "&direction=1", "#folder-" + id, view + "#folder-" + id},
      {"/collections/delete", "id=" + id, "#project-list",
       view + "&flash_kind=success&flash=Projektmappe entfernt; Projekte bleiben erhalten#project-list"},
  };
  for (const Case& c : cases) {
    // The old flash sits between the view and the anchor, so it has to be cut out of the middle
    // without losing either. The "#" is escaped along with the rest.
    Answer answer = Post(c.route, c.form + "&return_to=" + urlQueryEscape(view + "&flash=alt" + c.anchor));
    EXPECT_EQ(answer.status, 303) << c.route;
    EXPECT_EQ(answer.location, c.location) << c.route << " " << c.form;
  }
  // The project page's own forms return to its actions.
  const std::string page = "/projects/" + project_.ID;
  // This address has no query yet, so the flash starts one with "?" where the dashboard views
  // above continue theirs with "&".
  EXPECT_EQ(Post("/projects/favorite",
                 "id=" + project_.ID + "&favorite=0&return_to=" + urlQueryEscape(page + "#project-actions"))
                .location,
            page + "?flash_kind=success&flash=Favorit aktualisiert#project-actions");
  // An anchor does not make a foreign address local.
  EXPECT_EQ(Post("/projects/favorite",
                 "id=" + project_.ID + "&favorite=1&return_to=" + urlQueryEscape("//evil.example/#p-1"))
                .location,
            "/?flash_kind=success&flash=Favorit aktualisiert");
  // A failure on the dashboard still comes back to the same place (last: looking for an
  // unknown project rescans, which forgets this test's project without marker files).
  EXPECT_EQ(
      Post("/projects/favorite", "id=gone&favorite=1&return_to=" + urlQueryEscape(view + card)).location,
      view + "&flash_kind=error&flash=project not found" + card);
}

TEST_F(DashboardActionsTest, ARescanFromAPageReturnsThereAndSaysHowManyProjectsItFound) {
  // Two folders with marker files give a count of 2; the stored project has none and is not
  // counted. The number is that of all records the scan returned, regardless of the view's q
  // filter.
  tmp_.WriteFile("workspace/found/go.mod", "module found\n");
  tmp_.WriteFile("workspace/other/package.json", "{}\n");
  Answer rescanned = Post("/projects/rescan", "return_to=" + urlQueryEscape("/?q=f&flash=alt"));
  EXPECT_EQ(rescanned.status, 303);
  EXPECT_EQ(rescanned.location, "/?q=f&flash_kind=success&flash=Scan abgeschlossen: 2 Projekte");
}

// A failing scan leaves the handler through TRY before any redirect is built, so it becomes an
// error page and not a flash message.
TEST_F(DashboardActionsTest, FailingRescanIsA500PageWithTheScansError) {
  std::filesystem::remove_all(root_);
  Answer failed = Post("/projects/rescan", "");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.content_type, "text/html; charset=utf-8");
  // The error text names the folder that could not be scanned, so the page tells the user which
  // one it was.
  EXPECT_NE(failed.body.find(root_), std::string::npos) << failed.body;
}

}  // namespace
}  // namespace orvane::web::internal
