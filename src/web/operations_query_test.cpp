/*
 * Takes query strings through http::ParseQuery and operationsQuery::parse and checks what comes
 * back out: the state of each section, the links, the health refresh address and the hidden form
 * fields. The expected strings also fix the order of the values, sections in enum order and then
 * deps or actions, so a change of that order shows up here. The last test covers pageOf alone,
 * without a query.
 */
#include "web/operations_query.h"

#include <gtest/gtest.h>

#include <string>

#include "http/url.h"

namespace orvane::web::internal {
namespace {

operationsQuery Parsed(std::string_view query) {
  return operationsQuery::parse(http::ParseQuery(query).values);
}

TEST(OperationsQueryTest, ReadsAFilterAndAPagePerSection) {
  const operationsQuery q =
      Parsed("todo_q=+Rechnung+&todo_page=3&git_q=main&events_page=2&ports_page=4&ports_q=x");
  EXPECT_EQ(q.at(opsSection::kTodos).Filter, "Rechnung");
  EXPECT_EQ(q.at(opsSection::kTodos).Page, 3);
  EXPECT_EQ(q.at(opsSection::kRepos).Filter, "main");
  EXPECT_EQ(q.at(opsSection::kRepos).Page, 1);
  EXPECT_EQ(q.at(opsSection::kEvents).Page, 2);
  EXPECT_EQ(q.at(opsSection::kPorts).Page, 4);
  EXPECT_EQ(q.at(opsSection::kPorts).Filter, "");  // the services have no filter field
  EXPECT_FALSE(q.AllDependencyOptions);
  EXPECT_TRUE(Parsed("deps=all").AllDependencyOptions);
  EXPECT_FALSE(q.AllActions);
  EXPECT_TRUE(Parsed("actions=all").AllActions);
  EXPECT_FALSE(Parsed("actions=1").AllActions);

  // Each of these falls back to page 1. The last one shows that a number after a space is refused,
  // not read as 2.
  for (const char* page : {"0", "-2", "x", "", " 2"}) {
    EXPECT_EQ(Parsed(std::string("git_page=") + page).at(opsSection::kRepos).Page, 1) << page;
  }
}

TEST(OperationsQueryTest, LinksKeepTheOtherSectionsAndLeadToTheirSection) {
  const operationsQuery q = Parsed("todo_q=a b&todo_page=2&git_page=3&events_q=x%26y");
  // The %26 in events_q has to be decoded on reading and encoded again on writing, as a bare &
  // would end the value. The page given to link replaces the git page 3.
  EXPECT_EQ(q.link(opsSection::kRepos, 4),
            "/operations?todo_q=a%20b&todo_page=2&git_page=4&events_q=x%26y#git-center");
  EXPECT_EQ(q.link(opsSection::kTodos, 1), "/operations?todo_q=a%20b&git_page=3&events_q=x%26y#todo-board");
  EXPECT_EQ(Parsed("").link(opsSection::kEvents, 1), "/operations#events");
  EXPECT_EQ(Parsed("deps=all").link(opsSection::kPorts, 2),
            "/operations?ports_page=2&deps=all#service-health");
  EXPECT_EQ(Parsed("actions=all&git_page=2").link(opsSection::kTodos, 2),
            "/operations?todo_page=2&git_page=2&actions=all#todo-board");

  EXPECT_EQ(Parsed("ports_page=2&git_page=5").healthLink(), "/operations/health?ports_page=2");
  EXPECT_EQ(Parsed("git_page=5").healthLink(), "/operations/health");
}

TEST(OperationsQueryTest, AFilterFormCarriesEverySectionButItsOwn) {
  const operationsQuery q = Parsed("todo_q=a&todo_page=2&git_q=b&git_page=3");
  const mustache::data fields = q.hiddenFieldsExcept(opsSection::kTodos);
  std::string names;
  for (const mustache::data& field : fields.list_value()) {
    names += field.get("name")->string_value() + "=" + field.get("value")->string_value() + ";";
  }
  // The form's own page is left out too, so a newly submitted filter starts at page 1.
  EXPECT_EQ(names, "git_q=b;git_page=3;");
}

TEST(OperationsQueryTest, APageIsMovedIntoTheRangeOfTheList) {
  struct Case {
    size_t total;
    int64_t asked;
    int64_t number, count;
    size_t begin, end;
  };
  // With the page size of 50 used below, 51 entries make two pages and the second is the range
  // [50, 51). An empty list still counts as one page, with an empty range.
  const Case cases[] = {
      {.total = 0, .asked = 1, .number = 1, .count = 1, .begin = 0, .end = 0},
      {.total = 0, .asked = 7, .number = 1, .count = 1, .begin = 0, .end = 0},
      {.total = 50, .asked = 2, .number = 1, .count = 1, .begin = 0, .end = 50},
      {.total = 51, .asked = 2, .number = 2, .count = 2, .begin = 50, .end = 51},
      {.total = 120, .asked = 2, .number = 2, .count = 3, .begin = 50, .end = 100},
      {.total = 120, .asked = 9, .number = 3, .count = 3, .begin = 100, .end = 120},
  };
  for (const Case& c : cases) {
    const opsPage page = pageOf(c.total, c.asked, 50);
    EXPECT_EQ(page.number, c.number) << c.total << " " << c.asked;
    EXPECT_EQ(page.count, c.count) << c.total << " " << c.asked;
    EXPECT_EQ(page.begin, c.begin) << c.total << " " << c.asked;
    EXPECT_EQ(page.end, c.end) << c.total << " " << c.asked;
  }
}

}  // namespace
}  // namespace orvane::web::internal
