/*
 * Runs export, planning and import against a store from the storage test fixture, then reads the
 * store back to see what was really written. Most tests feed a JSON document to Apply, which plans
 * and applies in one go, and check both the reported outcome and the stored records. Others stop
 * at PlanImport to look at the planned actions, the root marking and the digest. The last test
 * needs no store and covers the base64 payload alone.
 */
#include "backup/import.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backup/base64.h"
#include "backup/export.h"
#include "storage/test_util.h"

namespace orvane::backup {
namespace {

using storage::testing::kCtx;
using storage::testing::SampleProject;

// Starts each test with two stored projects, shop and blog. Their ids are "id:" plus the path,
// such as "id:/dev/shop", and the documents below rely on that form to name a known project.
class BackupTest : public storage::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test works on a store
    // without the two projects.
    ASSERT_TRUE(
        store_.UpsertProjects(kCtx, {SampleProject("/dev/shop"), SampleProject("/dev/blog")}).has_value());
  }

  std::string Export() {
    // No time is passed, so "exported_at" is the current time and two exports need not be equal as
    // text.
    auto document = ExportBackup(
        kCtx, [this](const Context& ctx) { return store_.ListProjects(ctx); }, store_);
    EXPECT_TRUE(document.has_value()) << document.error().Message();
    return document.value_or("");
  }

  // Passes no roots, so these imports run with no configured root folder. That does not hold back
  // a rule: being outside the roots is only marked in the plan. A failed import is recorded and an
  // empty outcome returned, so tests that expect an error call ApplyBackup themselves.
  ImportOutcome Apply(std::string_view document) {
    auto outcome = ApplyBackup(kCtx, store_, document);
    EXPECT_TRUE(outcome.has_value()) << outcome.error().Message();
    return outcome.value_or(ImportOutcome{});
  }

  std::vector<project::Event> Events() { return store_.ListEvents(kCtx, 50).value(); }
  std::vector<project::Collection> Collections() { return store_.ListCollections(kCtx).value(); }
  // An unknown id is recorded as a failure and yields a default project, so the caller's
  // comparisons still run.
  project::Project Stored(const std::string& id) {
    std::optional<project::Project> found = store_.GetProject(kCtx, id).value();
    EXPECT_TRUE(found.has_value()) << id;
    return found.value_or(project::Project{});
  }
};

// The user's own data of a small installation: metadata, two collections with members,
// a snapshot, a rule, a dependency.
void fillUserData(const storage::Store& store) {
  // ASSERT_TRUE leaves only this function. A failed step here marks the test as failed, but the
  // calling test carries on with incomplete data.
  ASSERT_TRUE(
      store.SetProjectMetadata(kCtx, "id:/dev/shop", "Der Laden", "Notizen", "api, team").has_value());
  ASSERT_TRUE(store.CreateCollection(kCtx, "Work").has_value());
  ASSERT_TRUE(store.CreateCollection(kCtx, "Privat").has_value());
  // The ids are given out by the store, so they are read back. The lines below count on the list
  // being in order of creation: [0] is Work, [1] is Privat.
  const auto collections = store.ListCollections(kCtx).value();
  ASSERT_TRUE(store.UpdateCollection(kCtx, collections[0].ID, "Work", "#ff0000").has_value());
  ASSERT_TRUE(store.AssignProjectCollection(kCtx, "id:/dev/shop", collections[0].ID).has_value());
  ASSERT_TRUE(store.AssignProjectCollection(kCtx, "id:/dev/blog", collections[1].ID).has_value());
  ASSERT_TRUE(store.CreateSnapshot(kCtx, "Morgen", {"id:/dev/shop"}).has_value());
  ASSERT_TRUE(store.SetScannerRule(kCtx, "/dev/tmp", "ignore").has_value());
  ASSERT_TRUE(store.SetDependency(kCtx, "id:/dev/shop", "id:/dev/blog").has_value());
}

TEST_F(BackupTest, ExportAndImportIntoTheSameInstallationChangesOnlyTheSnapshots) {
  fillUserData(store_);
  const std::string document = Export();
  // Taken before the changes below, these copies are the state the import has to bring back.
  const auto projects_before = store_.ListProjects(kCtx).value();
  const auto collections_before = Collections();

  // Colours and memberships changed after the export are put back by the import.
  ASSERT_TRUE(store_.UpdateCollection(kCtx, collections_before[0].ID, "Work", "#00ff00").has_value());
  // With collection id 0 shop leaves Work, so the import has a membership to restore as well as a
  // colour.
  ASSERT_TRUE(store_.AssignProjectCollection(kCtx, "id:/dev/shop", 0).has_value());

  const ImportOutcome outcome = Apply(document);
  EXPECT_EQ(outcome.FlashKind, "success");
  EXPECT_EQ(outcome.FlashText, "Backup importiert");
  EXPECT_EQ(outcome.FailedSteps, 0);

  EXPECT_EQ(store_.ListProjects(kCtx).value(), projects_before);
  EXPECT_EQ(Collections(), collections_before);
  const auto snapshots = store_.ListSnapshots(kCtx).value();
  // The snapshot from fillUserData is still there and the import added a second "Morgen" under a
  // new id. Snapshots are not matched by name, so importing the same document again would add a
  // third.
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[0].Name, "Morgen");
  EXPECT_NE(snapshots[0].ID, snapshots[1].ID);
  // The rule and the dependency already existed as the document has them, and importing them again
  // must not leave a second copy.
  EXPECT_EQ(store_.ListScannerRules(kCtx).value(),
            (std::vector<project::ScannerRule>{{"/dev/tmp", "ignore"}}));
  EXPECT_EQ(store_.ListDependencies(kCtx).value(),
            (std::vector<project::Dependency>{{"id:/dev/shop", "id:/dev/blog"}}));
  ASSERT_FALSE(Events().empty());
  EXPECT_EQ(Events()[0].Level, "info");
  EXPECT_EQ(Events()[0].Message, "Orvane-Backup importiert");
}

TEST_F(BackupTest, ADocumentFromAnotherMachineAddsEverythingButProjectMetadata) {
  // Only the project entry needs its id to be in the store. The collection, the snapshot and the
  // dependency refer to the same unknown "elsewhere" and are still taken over with that id.
  const std::string document = R"({"version":1,
    "projects":[{"ID":"elsewhere","Description":"fremd","Labels":["x"]}],
    "collections":[{"Name":"Fremd","Color":"#123456","ProjectIDs":["elsewhere"]}],
    "snapshots":[{"Name":"Abend","ProjectIDs":["elsewhere"]}],
    "scanner_rules":[{"Path":"/other/tmp","Kind":"manual"}],
    "dependencies":[{"ProjectID":"elsewhere","DependsOnProjectID":"id:/dev/shop"}]})";
  const auto projects_before = store_.ListProjects(kCtx).value();

  // The project entry names no project here: it is skipped, and the import says so.
  const ImportOutcome outcome = Apply(document);
  EXPECT_EQ(outcome.FlashKind, "error");
  // The text has no singular form: one skipped entry also reads "1 Einträge".
  EXPECT_EQ(outcome.FlashText, "Backup teilweise importiert: 1 Einträge übersprungen");
  EXPECT_EQ(outcome.Skipped, std::vector<std::string>{"Projekt „elsewhere“: Projekt nicht im Katalog"});
  EXPECT_EQ(Events().at(0).Level, "warning");
  // The event is "Orvane-" plus the flash text, then the skipped entry on a line of its own.
  EXPECT_EQ(Events().at(0).Message,
            "Orvane-Backup teilweise importiert: 1 Einträge übersprungen\nProjekt „elsewhere“: Projekt nicht "
            "im Katalog");

  EXPECT_EQ(store_.ListProjects(kCtx).value(), projects_before);
  // The id is copied from the result because the store chooses it; the comparison checks the name,
  // colour, sort order and members.
  EXPECT_EQ(Collections(),
            (std::vector<project::Collection>{{Collections()[0].ID, "Fremd", "#123456", 0, {"elsewhere"}}}));
  EXPECT_EQ(store_.ListSnapshots(kCtx).value().at(0).ProjectIDs, std::vector<std::string>{"elsewhere"});
  EXPECT_EQ(store_.ListScannerRules(kCtx).value().size(), 1u);
  EXPECT_EQ(store_.ListDependencies(kCtx).value().size(), 1u);
}

TEST_F(BackupTest, ProjectEntriesChangeOnlyDescriptionNotesAndLabels) {
  // Name, State, Favorite and Path are in the entry to show that they are ignored. The blog entry
  // is one character over the limit of 500 for a description.
  const std::string document = R"({"version":1,"projects":[
    {"ID":"id:/dev/shop","Name":"renamed","State":"archived","Favorite":true,"Description":"  neu  ",
     "Notes":"n","Labels":["b"," a ","b"],"Path":"/elsewhere"},
    {"ID":"id:/dev/blog","Description":")" +
                               std::string(501, 'x') + R"(","Notes":"skipped whole"}]})";
  // Kept to prove that the valid Notes of the refused entry are not written either.
  const project::Project blog_before = Stored("id:/dev/blog");

  const ImportOutcome outcome = Apply(document);
  EXPECT_EQ(outcome.FailedSteps, 0);
  // The too long entry is skipped as a whole, and reported.
  EXPECT_EQ(outcome.Skipped,
            std::vector<std::string>{"Projekt „id:/dev/blog“: Beschreibung oder Notizen zu lang"});

  const project::Project shop = Stored("id:/dev/shop");
  EXPECT_EQ(shop.Name, "shop");
  EXPECT_EQ(shop.Path, "/dev/shop");
  EXPECT_EQ(shop.State, "active");
  EXPECT_FALSE(shop.Favorite);
  // The document has "  neu  ", so the spaces around it were trimmed.
  EXPECT_EQ(shop.Description, "neu");
  EXPECT_EQ(shop.Notes, "n");
  // From "b", " a ", "b": the labels are trimmed, the repeated one is dropped and the rest are
  // sorted.
  EXPECT_EQ(shop.Labels, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Stored("id:/dev/blog"), blog_before);
}

TEST_F(BackupTest, CollectionsAreFoundByNameIgnoringCaseAndKeepTheirStoredName) {
  ASSERT_TRUE(store_.CreateCollection(kCtx, "Work").has_value());
  const int64_t work = Collections()[0].ID;
  // "WORK" finds the stored "Work" and gives it a colour and a member, but its ID 99 and SortOrder
  // 5 are not used. The other three entries match nothing stored.
  const std::string document = R"({"version":1,"collections":[
    {"ID":99,"Name":"WORK","Color":"#abcdef","SortOrder":5,"ProjectIDs":["id:/dev/shop"]},
    {"Name":"Neu","Color":"not a colour","ProjectIDs":["id:/dev/blog"]},
    {"Name":"  Padded  ","ProjectIDs":["id:/dev/blog"]},
    {"Name":"","ProjectIDs":["id:/dev/blog"]}]})";

  const ImportOutcome outcome = Apply(document);
  EXPECT_EQ(outcome.FailedSteps, 0);
  // The list also holds entries that were applied in part. "Neu" and "Padded" both exist
  // afterwards, the first without its colour and the second without its members; only the nameless
  // entry had no effect.
  EXPECT_EQ(outcome.Skipped,
            (std::vector<std::string>{
                "Projektmappe „Neu“: Farbe not a colour ungültig, bleibt unverändert",
                "Projektmappe „  Padded  “: Name mit Leerzeichen am Rand: Mitglieder nicht zugeordnet",
                "Projektmappe „“: Name leer oder länger als 80 Zeichen",
            }));

  const auto collections = Collections();
  // Work, Neu and Padded; the entry without a name creates no record.
  ASSERT_EQ(collections.size(), 3u);
  EXPECT_EQ(collections[0], (project::Collection{work, "Work", "#abcdef", 0, {"id:/dev/shop"}}));
  // An invalid colour leaves the default colour, and the members are still assigned.
  EXPECT_EQ(collections[1].Name, "Neu");
  // The colour a new collection gets from the store when none is set.
  EXPECT_EQ(collections[1].Color, "#38bdf8");
  // The Padded entry also lists blog, but its members are not assigned, so blog stays in Neu.
  EXPECT_EQ(collections[1].ProjectIDs, std::vector<std::string>{"id:/dev/blog"});
  // The store trims the name it creates; the untrimmed entry finds nothing and is skipped.
  EXPECT_EQ(collections[2].Name, "Padded");
  EXPECT_TRUE(collections[2].ProjectIDs.empty());
}

TEST_F(BackupTest, EntriesTheStoreWouldRefuseAreSkippedAndReportedButNotCountedAsFailures) {
  const std::string document = R"({"version":1,
    "snapshots":[{"Name":"","ProjectIDs":["a"]},{"Name":")" +
                               std::string(81, 's') + R"("},{"Name":"ok"}],
    "scanner_rules":[{"Path":"/x","Kind":"delete-everything"},{"Path":"","Kind":"ignore"}],
    "dependencies":[{"ProjectID":"a","DependsOnProjectID":"a"},{"ProjectID":"","DependsOnProjectID":"b"},
                    {"ProjectID":"a","DependsOnProjectID":"b"},{"ProjectID":"a","DependsOnProjectID":"b"}]})";
  const ImportOutcome outcome = Apply(document);
  EXPECT_EQ(outcome.FailedSteps, 0);
  // Two snapshots (an empty name, 81 characters), two rules (unknown kind, empty path) and two
  // dependencies (a on itself, an empty id) make six. The repeated dependency of a on b is not
  // among them.
  EXPECT_EQ(outcome.Skipped.size(), 6u);
  EXPECT_EQ(outcome.FlashKind, "error");
  EXPECT_EQ(outcome.FlashText, "Backup teilweise importiert: 6 Einträge übersprungen");
  EXPECT_EQ(store_.ListSnapshots(kCtx).value().size(), 1u);
  EXPECT_TRUE(store_.ListScannerRules(kCtx).value().empty());
  // The pair was given twice and is stored once.
  EXPECT_EQ(store_.ListDependencies(kCtx).value(), (std::vector<project::Dependency>{{"a", "b"}}));
}

// A database error in the middle of an import is no longer reported as success: the
// other steps are still applied, and the failed ones are counted in the flash and the
// event.
TEST_F(BackupTest, StoreFailuresAreCountedAndReportedAsAPartialImport) {
  // Planning does not need this table, so the import gets as far as applying and fails there, once
  // for each snapshot entry.
  Raw().exec("DROP TABLE snapshots");
  const std::string document = R"({"version":1,
    "collections":[{"Name":"Work","ProjectIDs":["id:/dev/shop"]}],
    "snapshots":[{"Name":"Morgen"},{"Name":"Abend"}],
    "scanner_rules":[{"Path":"/dev/tmp","Kind":"ignore"}]})";

  const ImportOutcome outcome = Apply(document);
  EXPECT_EQ(outcome.FailedSteps, 2);
  ASSERT_EQ(outcome.Errors.size(), 2u);
  // The wording belongs to the database, so the test only asks that the message names the table.
  EXPECT_NE(outcome.Errors[0].find("snapshots"), std::string::npos) << outcome.Errors[0];
  EXPECT_EQ(outcome.FlashKind, "error");
  EXPECT_EQ(outcome.FlashText, "Backup teilweise importiert: 2 Schritte fehlgeschlagen");

  // Collections are applied before the snapshots and rules after them, so these two checks show
  // that the failures neither undid earlier steps nor stopped later ones.
  EXPECT_EQ(Collections().at(0).ProjectIDs, std::vector<std::string>{"id:/dev/shop"});
  EXPECT_EQ(store_.ListScannerRules(kCtx).value().size(), 1u);
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Level, "error");
  // Two steps failed, but the event quotes only the first error; the outcome holds both.
  EXPECT_EQ(events[0].Message,
            "Orvane-Backup teilweise importiert: 2 Schritte fehlgeschlagen\n" + outcome.Errors[0]);
}

// The plan needs the stored records; without them nothing is planned or written.
TEST_F(BackupTest, AClosedStoreIsAnErrorBeforeAnythingIsApplied) {
  (void)store_.Close();
  const std::string document = R"({"version":1,"projects":[{"ID":"id:/dev/shop"}],
    "collections":[{"Name":"Work"}],"dependencies":[{"ProjectID":"a","DependsOnProjectID":"b"}]})";
  // Called directly because the Apply helper would count the expected error as a test failure.
  auto outcome = ApplyBackup(kCtx, store_, document);
  ASSERT_FALSE(outcome.has_value());
  // An Invalid error would blame the document. The document is fine here, and the caller must be
  // able to tell a store failure from a bad upload.
  EXPECT_FALSE(outcome.error().Is(ErrorKind::Invalid)) << outcome.error().Message();
}

TEST_F(BackupTest, AFaultyDocumentWritesNothing) {
  fillUserData(store_);
  const std::string before = Dump();
  // The faults in turn: a number where Kind needs a text, the same section given twice, version 2,
  // and no version at all.
  const std::string documents[] = {
      // Valid entries first, then a fault: nothing of it may be applied.
      R"({"version":1,"snapshots":[{"Name":"neu"}],"scanner_rules":[{"Path":"/a","Kind":7}]})",
      R"({"version":1,"snapshots":[{"Name":"neu"}],"snapshots":[]})",
      R"({"version":2,"snapshots":[{"Name":"neu"}]})",
      R"({"snapshots":[{"Name":"neu"}]})",
  };
  for (const std::string& document : documents) {
    auto outcome = ApplyBackup(kCtx, store_, document);
    ASSERT_FALSE(outcome.has_value()) << document;
    EXPECT_EQ(outcome.error().Message(), "unsupported or invalid backup");
    // Planning alone gives the same error, so the document is refused before the applying step is
    // reached.
    EXPECT_EQ(PlanImport(kCtx, store_, document, {}).error().Message(), "unsupported or invalid backup");
  }
  // One comparison after the loop is enough, since a write by any of the four documents would
  // still show.
  EXPECT_EQ(Dump(), before);
}

TEST_F(BackupTest, ExportFailsInsteadOfWritingAnIncompleteDocument) {
  fillUserData(store_);
  // The projects, collections and snapshots can still be listed; the export fails at the fourth
  // listing and must not return what it has so far.
  Raw().exec("DROP TABLE scanner_rules");
  auto from_store = ExportBackup(
      kCtx, [this](const Context& ctx) { return store_.ListProjects(ctx); }, store_);
  ASSERT_FALSE(from_store.has_value());
  EXPECT_NE(from_store.error().Message().find("scanner_rules"), std::string::npos)
      << from_store.error().Message();

  // The rules table is still missing, yet the lister's error is the one that comes back, because
  // the projects are listed first. Its message arrives unchanged.
  auto from_lister = ExportBackup(
      kCtx, [](const Context&) -> Result<std::vector<project::Project>> { return Fail("scan roots: boom"); },
      store_);
  ASSERT_FALSE(from_lister.has_value());
  EXPECT_EQ(from_lister.error().Message(), "scan roots: boom");
}

TEST_F(BackupTest, ThePlanListsEveryEntryAndCarriesTheExactBytes) {
  // The sections have 3, 1, 2, 0 and 4 entries, all different, so a mix-up between two lists would
  // show. Empty entries count too, and the unknown key "note" is accepted.
  const std::string document =
      "{\"version\":1,\"projects\":[{},{},{}],\"collections\":[{}],\"snapshots\":[{},{}],"
      "\"scanner_rules\":[],\"dependencies\":[{},{},{},{}],\"note\":\"<&>\"}\n";
  auto plan = PlanImport(kCtx, store_, document, {});
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->Projects.size(), 3u);
  EXPECT_EQ(plan->Collections.size(), 1u);
  EXPECT_EQ(plan->Snapshots.size(), 2u);
  EXPECT_EQ(plan->ScannerRules.size(), 0u);
  EXPECT_EQ(plan->Dependencies.size(), 4u);
  // The "<&>" and the final newline make this strict: a payload encoded anew from the parsed
  // entries would lose or change them.
  EXPECT_EQ(DecodeBackupPayload(plan->Payload).value(), document);
  // No entry in the document names shop, so this path can only come from the store.
  EXPECT_EQ(plan->ProjectPaths.at("id:/dev/shop"), "/dev/shop");

  // Sections that are absent count as empty; the version alone makes a valid document.
  auto empty = PlanImport(kCtx, store_, R"({"version":1})", {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->Projects.empty() && empty->Collections.empty() && empty->Snapshots.empty() &&
              empty->ScannerRules.empty() && empty->Dependencies.empty());
}

// A "manual" rule makes any folder a project whose files the editor reads and writes;
// the plan says which rules lie outside the configured roots, by the cleaned path.
TEST_F(BackupTest, ThePlanMarksRulesOutsideTheRoots) {
  // The two stored rules give the plan something to compare with: "keep" comes again with the same
  // kind, "flip" with the other one.
  ASSERT_TRUE(store_.SetScannerRule(kCtx, "/dev/keep", "ignore").has_value());
  ASSERT_TRUE(store_.SetScannerRule(kCtx, "/dev/flip", "ignore").has_value());
  const std::string document = R"({"version":1,"scanner_rules":[
    {"Path":"/dev/new/","Kind":"manual"},
    {"Path":"/dev","Kind":"manual"},
    {"Path":"/etc","Kind":"manual"},
    {"Path":"/dev/../etc/ssh","Kind":"manual"},
    {"Path":"/devious","Kind":"ignore"},
    {"Path":"relative","Kind":"manual"},
    {"Path":"/dev/keep","Kind":"ignore"},
    {"Path":"/dev/flip","Kind":"manual"},
    {"Path":"/x","Kind":"Manual"}]})";
  // The roots end in a slash on purpose: "/dev/" must still contain "/dev" itself.
  auto plan = PlanImport(kCtx, store_, document, {"/srv/", "/dev/"});
  ASSERT_TRUE(plan.has_value());
  struct Want {
    std::string path;
    bool outside;
    Change action;
  };
  // One row for each rule, in document order. "/dev/../etc/ssh" starts with the root as text but
  // cleans to /etc/ssh, and "/devious" shares only its first letters with /dev, so both are
  // outside. The kind "Manual" is skipped because of its capital letter, but its path is marked
  // all the same.
  const Want want[] = {
      {"/dev/new", false, Change::kAdd},
      {"/dev", false, Change::kAdd},
      {"/etc", true, Change::kAdd},
      {"/etc/ssh", true, Change::kAdd},
      {"/devious", true, Change::kAdd},
      {"relative", true, Change::kAdd},
      {"/dev/keep", false, Change::kUnchanged},
      {"/dev/flip", false, Change::kUpdate},
      {"/x", true, Change::kSkip},
  };
  // Has to be fatal, since the loop uses the same index for both lists and would read past the end
  // of a shorter plan.
  ASSERT_EQ(plan->ScannerRules.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(plan->ScannerRules[i].Path, want[i].path) << i;
    EXPECT_EQ(plan->ScannerRules[i].OutsideRoots, want[i].outside) << want[i].path;
    EXPECT_EQ(plan->ScannerRules[i].Action, want[i].action) << want[i].path;
  }
}

// No text reaches the store that the pages' own forms would refuse.
TEST_F(BackupTest, TextsTheFormsWouldRefuseAreSkipped) {
  struct Case {
    std::string name;
    std::string json;  // a JSON string value, escapes included
  };
  const Case cases[] = {
      {"NUL", R"("a\u0000b")"},
      {"escape sequence", R"("\u001b[31mrot")"},
      {"BEL", R"("a\u0007")"},
      {"DEL", R"("a\u007f")"},
      {"C1", R"("a\u0085b")"},
      {"bidirectional override", R"("abc\u202egpj.exe")"},
      {"bidirectional isolate", R"("abc\u2066x")"},
      {"line break", R"("a\nb")"},
      {"carriage return", R"("a\rb")"},
      {"tab", R"("a\tb")"},
  };
  // The text goes into five places: a label, a collection name, a snapshot's project id, a rule
  // path and a dependency's project id. c.json brings its own quotation marks.
  for (const Case& c : cases) {
    const std::string document = R"({"version":1,
      "projects":[{"ID":"id:/dev/shop","Description":"ok","Labels":[)" +
                                 c.json + R"(]}],
      "collections":[{"Name":)" + c.json +
                                 R"(}],
      "snapshots":[{"Name":"ok","ProjectIDs":[)" +
                                 c.json + R"(]}],
      "scanner_rules":[{"Path":)" +
                                 c.json + R"(,"Kind":"manual"}],
      "dependencies":[{"ProjectID":)" +
                                 c.json + R"(,"DependsOnProjectID":"b"}]})";
    const ImportOutcome outcome = Apply(document);
    // One skipped entry for each section. The project's description "ok" is valid, but one bad
    // label rules out the whole entry, so nothing at all is applied.
    EXPECT_EQ(outcome.Skipped.size(), 5u) << c.name;
    EXPECT_EQ(outcome.Applied, 0) << c.name;
    for (const std::string& line : outcome.Skipped) {
      // The start of the line names the entry and differs by section, so only the reason at the
      // end is compared.
      EXPECT_TRUE(line.ends_with("enthält Zeichen, die die Formulare ablehnen")) << c.name << ": " << line;
    }
    // The cases share one store, so it must still be empty after each of them.
    EXPECT_TRUE(store_.ListSnapshots(kCtx).value().empty()) << c.name;
    EXPECT_TRUE(store_.ListScannerRules(kCtx).value().empty()) << c.name;
    EXPECT_TRUE(Collections().empty()) << c.name;
  }

  // Description and notes are the multi-line fields: line breaks and tabs pass there.
  const ImportOutcome outcome = Apply(R"({"version":1,"projects":[{"ID":"id:/dev/shop",
    "Description":"eins\nzwei","Notes":"a\r\n\tb"}]})");
  EXPECT_TRUE(outcome.Skipped.empty());
  EXPECT_EQ(Stored("id:/dev/shop").Description, "eins\nzwei");
  // The carriage return is kept too; line endings are not converted.
  EXPECT_EQ(Stored("id:/dev/shop").Notes, "a\r\n\tb");
  // ... but no other control character.
  EXPECT_EQ(
      Apply(R"({"version":1,"projects":[{"ID":"id:/dev/shop","Notes":"\u001b]0;x\u0007"}]})").Skipped.size(),
      1u);
  // The refused entry left the notes of the import before it in place.
  EXPECT_EQ(Stored("id:/dev/shop").Notes, "a\r\n\tb");
}

TEST_F(BackupTest, ThePlanDigestFollowsTheStore) {
  const std::string document = R"({"version":1,"scanner_rules":[{"Path":"/dev/a","Kind":"manual"}],
    "projects":[{"ID":"id:/dev/shop","Description":"neu"}]})";
  const std::string first = PlanImport(kCtx, store_, document, {"/dev"}).value().Digest;
  // The digest is hexadecimal, so 40 characters stand for 20 bytes.
  EXPECT_EQ(first.size(), 40u);
  // The same document, store and roots must give the same digest, or no confirmed plan would ever
  // match the one shown.
  EXPECT_EQ(PlanImport(kCtx, store_, document, {"/dev"}).value().Digest, first);
  // Another root changes what the page marks; a stored rule changes what is done.
  EXPECT_NE(PlanImport(kCtx, store_, document, {"/srv"}).value().Digest, first);
  // Storing the rule with the same kind turns its planned action from kAdd into kUnchanged, which
  // is enough for a new digest although the document is the same.
  ASSERT_TRUE(store_.SetScannerRule(kCtx, "/dev/a", "manual").has_value());
  EXPECT_NE(PlanImport(kCtx, store_, document, {"/dev"}).value().Digest, first);
}

TEST_F(BackupTest, AnImportThatChangesNothingIsNoSuccess) {
  fillUserData(store_);
  // Both entries are already stored by fillUserData, so both are unchanged. A snapshot in this
  // document would spoil the test, as it would be added and count as a change.
  const ImportOutcome outcome = Apply(R"({"version":1,"scanner_rules":[{"Path":"/dev/tmp","Kind":"ignore"}],
    "dependencies":[{"ProjectID":"id:/dev/shop","DependsOnProjectID":"id:/dev/blog"}]})");
  EXPECT_EQ(outcome.FlashKind, "info");
  EXPECT_EQ(outcome.FlashText, "Backup enthielt keine Änderungen");
  EXPECT_EQ(Apply(R"({"version":1})").FlashText, "Backup enthielt keine Änderungen");
}

TEST(BackupPayloadTest, DecodesStandardBase64WithFillCharacters) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  // The optional separates an empty result from a refusal: "" decodes to no bytes, while "Z==="
  // fails because one character holds only 6 bits. Line breaks between groups are skipped, but a
  // space is not.
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9v\r\nYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zg", std::nullopt},  // fill characters missing
      {"Zg=", std::nullopt},
      {"Z===", std::nullopt},
      {"Zg==Zg==", std::nullopt},  // fill in the middle
      {"Zm9v!", std::nullopt},
      {"-_-_", std::nullopt},  // the URL alphabet is not the standard one
      {"Zm 9v", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::base64Decode(c.text), c.bytes) << c.text;
    auto decoded = DecodeBackupPayload(c.text);
    if (c.bytes) {
      EXPECT_EQ(decoded.value(), *c.bytes);
      // Encoding gives no line breaks, so "foobar" would come back as "Zm9vYmFy" and not match the
      // wrapped input.
      if (c.text.find('\n') == std::string::npos) {
        EXPECT_EQ(internal::base64Encode(*c.bytes), c.text);
      }
    } else {
      EXPECT_EQ(decoded.error().Message(), "invalid backup payload");
    }
  }
}

}  // namespace
}  // namespace orvane::backup
