// Snapshots, scanner rules, dependencies and the event log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/store.h"
#include "storage/test_util.h"

namespace orvane::storage {
namespace {

using testing::kCtx;

// Adds nothing to StoreTest; the subclass only gives these tests a suite name of their own. Each
// test runs on a new fixture object.
class ActivityTest : public testing::StoreTest {};

// n counts units, not bytes: Repeat("ß", 80) is 80 characters but 160 bytes in UTF-8.
std::string Repeat(std::string_view unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// ---- Snapshots ----

TEST_F(ActivityTest, SnapshotsStoreTrimmedNamesAndTheirMembers) {
  ASSERT_TRUE(store_.CreateSnapshot(kCtx, "  Morgens  ", {"p1", "p2"}).has_value());
  ASSERT_TRUE(store_.CreateSnapshot(kCtx, "Leer", {}).has_value());
  ASSERT_TRUE(store_.CreateSnapshot(kCtx, "Morgens", {"p3"}).has_value());  // names need not be unique

  // The expected order also holds if the clock moves on between the inserts, because a later row
  // then has the later time as well as the higher id.
  auto listed = store_.ListSnapshots(kCtx);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].Name, "Morgens");  // same second: newest id first
  EXPECT_EQ((*listed)[0].ProjectIDs, std::vector<std::string>{"p3"});
  EXPECT_EQ((*listed)[1].Name, "Leer");
  EXPECT_TRUE((*listed)[1].ProjectIDs.empty());
  EXPECT_EQ((*listed)[2].ProjectIDs, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_LE(Time::Now().unix_seconds - (*listed)[2].CreatedAt.unix_seconds, 5);

  // An empty member list is stored as the JSON text "[]" in a blob, not as NULL. The cast in the
  // next query reads those bytes as text.
  EXPECT_EQ(Text("SELECT typeof(project_ids_json) FROM snapshots WHERE name = 'Leer'"), "blob");
  EXPECT_EQ(Text("SELECT CAST(project_ids_json AS TEXT) FROM snapshots WHERE name = 'Leer'"), "[]");

  // The outer has_value tells whether the query worked, the inner one whether a row was found, so
  // **found unwraps both. An unknown id, such as 999 below, is a success with an empty inner
  // value.
  for (const auto& s : *listed) {
    auto found = store_.GetSnapshot(kCtx, s.ID);
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ(**found, s);
  }
  EXPECT_FALSE(store_.GetSnapshot(kCtx, 999).value().has_value());
}

TEST_F(ActivityTest, SnapshotsAreListedNewestFirstAndReadLeniently) {
  {
    // Writes rows past the store's own checks: members as JSON text, as text that is not JSON, and
    // as a JSON blob. The inner scope destroys db before the store reads.
    auto db = Raw();
    db.exec(
        "INSERT INTO snapshots (name, project_ids_json, created_at) VALUES "
        "('alt', '[\"a\"]', '2024-01-01T00:00:00Z'), "
        "('kaputt', 'nicht json', 'nicht zeit'), "
        "('neu', CAST('[\"b\",\"c\"]' AS BLOB), '2024-06-01T00:00:00Z')");
  }
  auto listed = store_.ListSnapshots(kCtx);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 3u);
  // Sorting is by the stored time text, descending, so an unparsable time can come first. The
  // broken row is still listed, with no members and a zero time, and does not fail the whole
  // listing.
  EXPECT_EQ((*listed)[0].Name, "kaputt");  // text order: 'n' sorts after the digits
  EXPECT_TRUE((*listed)[0].ProjectIDs.empty());
  EXPECT_TRUE((*listed)[0].CreatedAt.IsZero());
  EXPECT_EQ((*listed)[1].Name, "neu");
  EXPECT_EQ((*listed)[1].ProjectIDs, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ((*listed)[2].Name, "alt");
}

// The limit is 80 characters, counted after decoding: 80 "ß" take 160 bytes and pass, while 81
// emoji are refused. A name of blanks is refused like an empty one, because names are trimmed.
TEST_F(ActivityTest, SnapshotNamesAreCheckedInCharacters) {
  ASSERT_TRUE(store_.CreateSnapshot(kCtx, Repeat("ß", 80), {}).has_value());
  for (const std::string& name : {Repeat("🙂", 81), std::string("   "), std::string()}) {
    auto done = store_.CreateSnapshot(kCtx, name, {});
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().Message(), "invalid snapshot name");
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM snapshots"), 1);
}

TEST_F(ActivityTest, DeletingSnapshots) {
  ASSERT_TRUE(store_.CreateSnapshot(kCtx, "eins", {}).has_value());
  const int64_t id = store_.ListSnapshots(kCtx).value()[0].ID;
  ASSERT_TRUE(store_.DeleteSnapshot(kCtx, id).has_value());
  // Deleting an id that is already gone succeeds, so callers need not check first.
  ASSERT_TRUE(store_.DeleteSnapshot(kCtx, id).has_value());
  EXPECT_TRUE(store_.ListSnapshots(kCtx).value().empty());
}

// ---- Scanner rules ----

TEST_F(ActivityTest, RulesAreKeptUnderTheCleanedPath) {
  // The first two calls clean to the same key, /dev/tools, so the second replaces "ignore" with
  // "manual". Four calls therefore leave three rules, listed in path order.
  ASSERT_TRUE(store_.SetScannerRule(kCtx, "  /dev/tools/  ", "ignore").has_value());
  ASSERT_TRUE(store_.SetScannerRule(kCtx, "/dev/./tools", "manual").has_value());
  ASSERT_TRUE(store_.SetScannerRule(kCtx, "/dev//b", "manual").has_value());
  ASSERT_TRUE(store_.SetScannerRule(kCtx, "/dev/z/../a", "ignore").has_value());
  auto rules = store_.ListScannerRules(kCtx);
  ASSERT_TRUE(rules.has_value());
  EXPECT_EQ(*rules, (std::vector<project::ScannerRule>{
                        {"/dev/a", "ignore"}, {"/dev/b", "manual"}, {"/dev/tools", "manual"}}));

  // Deletion cleans its path too, so the trailing slash still matches the stored rule. A path
  // without a rule is no error and removes nothing.
  ASSERT_TRUE(store_.DeleteScannerRule(kCtx, "/dev/tools/").has_value());
  ASSERT_TRUE(store_.DeleteScannerRule(kCtx, "/nowhere").has_value());
  EXPECT_EQ(store_.ListScannerRules(kCtx).value().size(), 2u);
}

TEST_F(ActivityTest, InvalidRulesAreRefused) {
  // Each pair has a single fault: the first row pairs a valid path with a bad kind, the second a
  // valid kind with a bad path. Kinds are compared case-sensitively.
  const std::pair<const char*, const char*> cases[] = {
      {"/dev/x", "Ignore"}, {"/dev/x", "MANUAL"}, {"/dev/x", ""},
      {"", "ignore"},       {"  ", "manual"},     {".", "ignore"},
  };
  for (const auto& [rule_path, kind] : cases) {
    auto done = store_.SetScannerRule(kCtx, rule_path, kind);
    ASSERT_FALSE(done.has_value()) << rule_path << " " << kind;
    EXPECT_EQ(done.error().Message(), "invalid scanner rule");
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scanner_rules"), 0);
}

// ---- Dependencies ----

TEST_F(ActivityTest, DependenciesAreStoredOnceAndListedInOrder) {
  // Inserted out of order and with one repeat. The repeat succeeds without adding a row, and a to
  // b may stand beside b to a: only a direct link to itself is refused, not a cycle of two.
  ASSERT_TRUE(store_.SetDependency(kCtx, "b", "a").has_value());
  ASSERT_TRUE(store_.SetDependency(kCtx, "a", "c").has_value());
  ASSERT_TRUE(store_.SetDependency(kCtx, "a", "b").has_value());
  ASSERT_TRUE(store_.SetDependency(kCtx, "a", "b").has_value());
  EXPECT_EQ(store_.ListDependencies(kCtx).value(),
            (std::vector<project::Dependency>{{"a", "b"}, {"a", "c"}, {"b", "a"}}));

  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"a", "a"}, {"", "a"}, {"a", ""}}) {
    auto done = store_.SetDependency(kCtx, from, to);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().Message(), "invalid project dependency");
  }
  // Compared exactly: " a" is another id than "a".
  ASSERT_TRUE(store_.SetDependency(kCtx, " a", "a").has_value());

  // Four rows exist by now: a-b, a-c, b-a and " a"-a. The first call removes one and the second
  // matches none, which leaves three.
  ASSERT_TRUE(store_.DeleteDependency(kCtx, "a", "b").has_value());
  ASSERT_TRUE(store_.DeleteDependency(kCtx, "x", "y").has_value());
  EXPECT_EQ(store_.ListDependencies(kCtx).value().size(), 3u);
}

// ---- Events ----

TEST_F(ActivityTest, EventsKeepAllowedLevelsAndCutLongMessages) {
  // An unknown level does not refuse the event; it is stored as "info". The match is
  // case-sensitive, so "Error" becomes "info" too.
  const std::pair<std::string, std::string> levels[] = {
      {"info", "info"},  {"warning", "warning"}, {"error", "error"},
      {"Error", "info"}, {"debug", "info"},      {"", "info"},
  };
  for (const auto& [given, stored] : levels) {
    ASSERT_TRUE(store_.AddEvent(kCtx, given, "level " + given).has_value());
    EXPECT_EQ(store_.ListEvents(kCtx, 1).value()[0].Level, stored) << given;
  }

  // Messages are limited to 1000 characters, not bytes: this one takes 2000 bytes and is kept
  // whole.
  const std::string exact = Repeat("ü", 1000);
  ASSERT_TRUE(store_.AddEvent(kCtx, "info", exact).has_value());
  EXPECT_EQ(store_.ListEvents(kCtx, 1).value()[0].Message, exact);
  // 999 emoji plus "ab" make 1001 characters, so only the final "b" is cut and no multi-byte
  // character is split.
  ASSERT_TRUE(store_.AddEvent(kCtx, "info", Repeat("🎉", 999) + "ab").has_value());
  EXPECT_EQ(store_.ListEvents(kCtx, 1).value()[0].Message, Repeat("🎉", 999) + "a");
}

TEST_F(ActivityTest, EventsListNewestFirstWithinTheLimit) {
  {
    auto db = Raw();
    // One transaction around all the inserts avoids a separate commit for each row.
    db.exec("BEGIN");
    for (int i = 0; i < 250; ++i) {
      db.exec("INSERT INTO events(level,message,created_at) VALUES('info','e" + std::to_string(i) +
              "','2024-01-01T00:00:00Z')");
    }
    db.exec("INSERT INTO events(level,message,created_at) VALUES('info','odd','kaputt')");
    db.exec("COMMIT");
  }
  // A limit outside 1 to 200 falls back to 50 and is not clamped: 201 gives 50 rows, not 200. The
  // 251 stored rows are enough for every limit to be filled.
  const std::pair<int, size_t> limits[] = {{0, 50}, {-5, 50}, {201, 50}, {200, 200}, {1, 1}, {7, 7}};
  for (const auto& [limit, expected] : limits) {
    EXPECT_EQ(store_.ListEvents(kCtx, limit).value().size(), expected) << limit;
  }
  // The e rows share one time, so the higher id decides and e249 leads them. The row with the
  // unreadable time is still returned, with a zero time.
  auto events = store_.ListEvents(kCtx, 3).value();
  EXPECT_EQ(events[0].Message, "odd");
  EXPECT_TRUE(events[0].CreatedAt.IsZero());
  EXPECT_EQ(events[1].Message, "e249");
  EXPECT_EQ(events[1].CreatedAt, Time::FromUnix(1704067200));
  EXPECT_GT(events[0].ID, events[1].ID);
}

}  // namespace
}  // namespace orvane::storage
