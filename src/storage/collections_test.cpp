/*
 * Exercises the collection methods of the store through a fixture whose helpers create, list, find
 * and move collections by name. The tests check the stored order, name and colour rules,
 * memberships and failed writes, often down to the exact error message. Where a state cannot be
 * reached through the store, such as equal sort orders or a delete that fails, a test sets it up
 * over a raw connection and then goes back to the store. Collection ids are looked up by name,
 * since most steps depend on what was created before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/store.h"
#include "storage/test_util.h"

namespace orvane::storage {
namespace {

using testing::kCtx;

class CollectionsTest : public testing::StoreTest {
 protected:
  // ASSERT_TRUE returns from the enclosing function, so it needs a void helper, and a failure ends
  // only Create, not the calling test.
  void Create(std::string_view name) {
    auto done = store_.CreateCollection(kCtx, name);
    ASSERT_TRUE(done.has_value()) << done.error().Message();
  }
  std::vector<project::Collection> List() {
    auto listed = store_.ListCollections(kCtx);
    // EXPECT instead of ASSERT because the function returns a value; on failure the test goes on
    // with an empty list.
    EXPECT_TRUE(listed.has_value()) << listed.error().Message();
    return listed.value_or(std::vector<project::Collection>{});
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& c : List()) names.push_back(c.Name);
    return names;
  }
  // Compares names exactly, so the caller passes the trimmed form. A miss is recorded as a failure
  // and gives -1.
  int64_t IdOf(std::string_view name) {
    for (const auto& c : List()) {
      if (c.Name == name) return c.ID;
    }
    ADD_FAILURE() << "no collection " << name;
    return -1;
  }
  void Move(std::string_view name, int direction) {
    auto done = store_.MoveCollection(kCtx, IdOf(name), direction);
    ASSERT_TRUE(done.has_value()) << done.error().Message();
  }
};

TEST_F(CollectionsTest, NewCollectionsJoinTheEndOfTheOrder) {
  Create("  Arbeit  ");
  Create("Freizeit");
  Create("Kunden");
  auto listed = List();
  ASSERT_EQ(listed.size(), 3u);
  // The name arrives trimmed, and the colour, which CreateCollection does not set, comes from the
  // table's default.
  EXPECT_EQ(listed[0], (project::Collection{1, "Arbeit", "#38bdf8", 0, {}}));
  EXPECT_EQ(listed[1].SortOrder, 1);
  EXPECT_EQ(listed[2].SortOrder, 2);

  // Deleting the last one frees its place; deleting a middle one leaves a gap.
  ASSERT_TRUE(store_.DeleteCollection(kCtx, IdOf("Kunden")).has_value());
  Create("Neu");
  // With "Kunden" gone the highest order is 1, so "Neu" gets 2 again.
  EXPECT_EQ(List()[2].SortOrder, 2);
  EXPECT_EQ(List()[2].ID, 4);  // ids are never reused
  ASSERT_TRUE(store_.DeleteCollection(kCtx, IdOf("Freizeit")).has_value());
  auto after = List();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].SortOrder, 0);
  // Deleting does not renumber: 0 and 2 remain, and "Danach" goes to 2 + 1 = 3.
  EXPECT_EQ(after[1].SortOrder, 2);
  Create("Danach");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Arbeit", "Neu", "Danach"}));
  EXPECT_EQ(List()[2].SortOrder, 3);
}

TEST_F(CollectionsTest, NamesAreCheckedInCharacters) {
  // 78 letters and two umlauts are 80 characters but 82 bytes, so a limit in bytes would refuse
  // this name. The emoji adds one character and makes 81.
  const std::string eighty = std::string(78, 'a') + "äö";
  const std::string eighty_one = eighty + "😀";
  Create(eighty);
  auto too_long = store_.CreateCollection(kCtx, eighty_one);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().Message(), "collection name is too long");
  auto empty = store_.CreateCollection(kCtx, " \t ");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().Message(), "collection name is empty");

  const int64_t id = IdOf(eighty);
  auto rename_long = store_.UpdateCollection(kCtx, id, eighty_one, "#ffffff");
  ASSERT_FALSE(rename_long.has_value());
  // An update reports a long and an empty name with the same message, unlike a create.
  EXPECT_EQ(rename_long.error().Message(), "invalid collection name");
  auto rename_empty = store_.UpdateCollection(kCtx, id, "  ", "#ffffff");
  ASSERT_FALSE(rename_empty.has_value());
  EXPECT_EQ(rename_empty.error().Message(), "invalid collection name");
  EXPECT_EQ(Names(), std::vector<std::string>{eighty});
}

TEST_F(CollectionsTest, NamesAreUniqueIgnoringAsciiCase) {
  Create("Arbeit");
  Create("Kunden");
  auto dup = store_.CreateCollection(kCtx, "ARBEIT");
  ASSERT_FALSE(dup.has_value());
  // The refusal comes from the database constraint; the part before the colon is the label the
  // store puts in front.
  EXPECT_EQ(dup.error().Message(), "create collection: UNIQUE constraint failed: collections.name");
  auto rename = store_.UpdateCollection(kCtx, IdOf("Kunden"), "arbeit", "#000000");
  ASSERT_FALSE(rename.has_value());
  EXPECT_EQ(rename.error().Message(), "update collection: UNIQUE constraint failed: collections.name");
  // Only ASCII letters are folded.
  Create("Über");
  Create("über");
  // "Arbeit", "Kunden" and the two spellings of "Über", which count as different names.
  EXPECT_EQ(List().size(), 4u);
}

TEST_F(CollectionsTest, UpdateRenamesAndRecolours) {
  Create("Arbeit");
  const int64_t id = IdOf("Arbeit");
  ASSERT_TRUE(store_.UpdateCollection(kCtx, id, " Büro ", "#A1b2C3").has_value());
  auto listed = List();
  EXPECT_EQ(listed[0].Name, "Büro");
  EXPECT_EQ(listed[0].Color, "#A1b2C3");
  EXPECT_EQ(listed[0].SortOrder, 0);

  // Each value breaks the pattern in its own way: too short, no "#", a blank before or after, a
  // trailing newline, a digit outside hex, nothing at all. Colours are not trimmed as names are.
  for (const char* color : {"#abc", "38bdf8", " #38bdf8", "#38bdf8 ", "#38bdf8\n", "#38bdfg", ""}) {
    auto done = store_.UpdateCollection(kCtx, id, "Büro", color);
    ASSERT_FALSE(done.has_value()) << color;
    EXPECT_EQ(done.error().Message(), "invalid collection color");
  }
  auto missing = store_.UpdateCollection(kCtx, 999, "Neu", "#000000");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "collection not found");
}

TEST_F(CollectionsTest, MoveSwapsWithTheNeighbour) {
  Create("A");
  Create("B");
  Create("C");
  // A 0, B 1, C 2 becomes A 0, C 1, B 2; the next move swaps 0 and 1 and puts C first.
  Move("C", -1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "C", "B"}));
  Move("A", +1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"C", "A", "B"}));
  // Ends and unknown ids change nothing.
  const std::string before = Dump();
  Move("C", -1);
  Move("B", +1);
  // Calls the store directly because Move looks the id up by name and would fail on a missing one.
  ASSERT_TRUE(store_.MoveCollection(kCtx, 999, 1).has_value());
  EXPECT_EQ(Dump(), before);
}

TEST_F(CollectionsTest, MoveKeepsGapsWhenTheOrderHasNoTies) {
  Create("A");
  Create("B");
  Create("C");
  ASSERT_TRUE(store_.DeleteCollection(kCtx, IdOf("B")).has_value());
  // Orders 0 and 2 are distinct, so the values are swapped as they are. Numbering first would have
  // left A at 1 instead of 2.
  Move("C", -1);
  auto listed = List();
  EXPECT_EQ(listed[0].Name, "C");
  EXPECT_EQ(listed[0].SortOrder, 0);
  EXPECT_EQ(listed[1].SortOrder, 2);
}

// Collections made before the order column existed all carry 0 and are listed by
// name; moving one must still trade its place with the neighbour's.
TEST_F(CollectionsTest, MoveTradesPlacesEvenWhenSortOrdersAreEqual) {
  for (const char* name : {"delta", "Alpha", "charlie", "Bravo"}) Create(name);
  {
    auto db = Raw();
    db.exec("UPDATE collections SET sort_order = 0");
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}));
  // The tie makes the store number the list 0 to 3 first; then "Bravo" and "charlie" swap 1 and 2.
  // The later moves find distinct values and only swap.
  Move("Bravo", +1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "charlie", "Bravo", "delta"}));
  Move("Alpha", +1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"charlie", "Alpha", "Bravo", "delta"}));
  Move("delta", -1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"charlie", "Alpha", "delta", "Bravo"}));

  // A tie elsewhere in the list must not let a swap jump past a third collection.
  {
    auto db = Raw();
    db.exec("UPDATE collections SET sort_order = 5 WHERE name = 'charlie'");
    db.exec("UPDATE collections SET sort_order = 1 WHERE name IN ('Alpha', 'Bravo')");
    db.exec("UPDATE collections SET sort_order = 0 WHERE name = 'delta'");
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"delta", "Alpha", "Bravo", "charlie"}));
  // Orders are delta 0, Alpha 1, Bravo 1, charlie 5. A bare swap would leave delta and Bravo both
  // at 1, and the name would put Bravo ahead of delta. Numbered 0 to 3 first, delta ends at 1 and
  // Bravo at 2.
  Move("delta", +1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "delta", "Bravo", "charlie"}));
}

TEST_F(CollectionsTest, MembersAreListedByIdAndAProjectBelongsToOneCollection) {
  Create("A");
  Create("B");
  const int64_t a = IdOf("A");
  const int64_t b = IdOf("B");
  // Assigned out of order to show that the listing sorts members by id. No project rows are
  // created; an assignment does not need them.
  for (const char* id : {"p3", "p1", "p2"})
    ASSERT_TRUE(store_.AssignProjectCollection(kCtx, id, a).has_value());
  EXPECT_EQ(List()[0].ProjectIDs, (std::vector<std::string>{"p1", "p2", "p3"}));
  EXPECT_TRUE(List()[1].ProjectIDs.empty());

  ASSERT_TRUE(store_.AssignProjectCollection(kCtx, "p2", b).has_value());
  EXPECT_EQ(List()[0].ProjectIDs, (std::vector<std::string>{"p1", "p3"}));
  EXPECT_EQ(List()[1].ProjectIDs, std::vector<std::string>{"p2"});

  ASSERT_TRUE(store_.AssignProjectCollection(kCtx, "p1", 0).has_value());
  // Removing a membership that never existed succeeds too.
  ASSERT_TRUE(store_.AssignProjectCollection(kCtx, "never-assigned", 0).has_value());
  EXPECT_EQ(List()[0].ProjectIDs, std::vector<std::string>{"p3"});

  auto missing = store_.AssignProjectCollection(kCtx, "p3", 999);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "collection not found");
  // The failed assignment leaves the earlier one in place.
  EXPECT_EQ(List()[0].ProjectIDs, std::vector<std::string>{"p3"});

  auto blank = store_.AssignProjectCollection(kCtx, "  ", a);
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().Message(), "project id is empty");
}

TEST_F(CollectionsTest, DeletingACollectionUnassignsItsMembers) {
  testing::SampleProject("/dev/app");
  ASSERT_TRUE(store_.UpsertProjects(kCtx, {testing::SampleProject("/dev/app")}).has_value());
  Create("A");
  Create("B");
  ASSERT_TRUE(store_.AssignProjectCollection(kCtx, "id:/dev/app", IdOf("A")).has_value());
  ASSERT_TRUE(store_.AssignProjectCollection(kCtx, "other", IdOf("B")).has_value());
  ASSERT_TRUE(store_.DeleteCollection(kCtx, IdOf("A")).has_value());
  EXPECT_EQ(Names(), std::vector<std::string>{"B"});
  // B keeps order 1 although it is now the only collection.
  EXPECT_EQ(List()[0].SortOrder, 1);
  // Only the membership of "other" in B is left; the project row itself survives the deletion.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM project_collections"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM projects"), 1);
  ASSERT_TRUE(store_.DeleteCollection(kCtx, 999).has_value());
}

TEST_F(CollectionsTest, AFailedDeleteKeepsTheMemberships) {
  Create("A");
  ASSERT_TRUE(store_.AssignProjectCollection(kCtx, "p1", IdOf("A")).has_value());
  {
    auto db = Raw();
    // Refuses the second of the two deletes, after the memberships are already cleared. ABORT
    // undoes just that statement, so it takes the transaction's rollback to bring them back.
    db.exec("CREATE TRIGGER refuse BEFORE DELETE ON collections BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  // Taken after the trigger exists, so the two dumps can differ only by what the delete did.
  const std::string before = Dump();
  auto done = store_.DeleteCollection(kCtx, IdOf("A"));
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().Message(), "delete collection: refused");
  EXPECT_EQ(Dump(), before);
}

}  // namespace
}  // namespace orvane::storage
