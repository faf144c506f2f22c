/*
 * Pins down routing with three tables: which row findRoute gives for a method and path, what body
 * limit that row carries, and how routePath cleans a raw path. Only lookups run here, with no
 * handler, store or server, so "abc" can stand for a project that nobody stored. findRoute works
 * on cleaned paths, so the first two tables list them in that form, and the last table covers the
 * cleaning itself. A wrong case is reported with its input and the loop goes on to the next.
 */
#include "web/routes.h"

#include <gtest/gtest.h>

namespace orvane::web::internal {
namespace {

// Which row serves a method and path: fixed paths before patterns, patterns in table
// order, the longest prefix, and the dashboard for the rest; among the rows of one
// path the one whose method rule accepts the request, else the first.
TEST(FindRouteTest, PicksTheRowOfEachPathAndMethod) {
  struct Case {
    std::string_view method;
    std::string_view path;  // as routePath gives it
    std::string_view row;
    RouteMatch match;
    MethodRule methods;
  };
  // A trailing slash matters to fixed paths but not to patterns: "/operations/" misses
  // "/operations" and falls to the dashboard, while "/projects/rescan/" misses the fixed rescan
  // path and is taken by "/projects/{id}" with "rescan" as the ID.
  const Case cases[] = {
      {"GET", "/", "/", RouteMatch::kExact, MethodRule::kAny},
      {"GET", "/nowhere", "/", RouteMatch::kExact, MethodRule::kAny},
      {"GET", "/operations/", "/", RouteMatch::kExact, MethodRule::kAny},
      {"GET", "/projects/", "/", RouteMatch::kExact, MethodRule::kAny},
      {"GET", "/projects", "/projects", RouteMatch::kExact, MethodRule::kAny},
      {"GET", "/projects/rescan", "/projects/rescan", RouteMatch::kExact, MethodRule::kPost},
      {"GET", "/projects/rescan/progress", "/projects/rescan/progress", RouteMatch::kExact,
       MethodRule::kGetOr405},
      {"GET", "/projects/abc", "/projects/{id}", RouteMatch::kExact, MethodRule::kAny},
      {"POST", "/projects/abc/", "/projects/{id}", RouteMatch::kExact, MethodRule::kAny},
      {"GET", "/projects/rescan/", "/projects/{id}", RouteMatch::kExact, MethodRule::kAny},
      {"GET", "/projects/abc/git", "/projects/{id}/git", RouteMatch::kExact, MethodRule::kGet},
      {"HEAD", "/projects/abc/git/", "/projects/{id}/git", RouteMatch::kExact, MethodRule::kGet},
      {"POST", "/projects/abc/git", "/projects/{id}/git", RouteMatch::kExact, MethodRule::kPostOr404},
      {"PUT", "/projects/abc/git", "/projects/{id}/git", RouteMatch::kExact, MethodRule::kGet},
      {"GET", "/projects/abc/open", "/projects/{id}/open", RouteMatch::kExact, MethodRule::kPostOr404},
      {"POST", "/projects/abc/todo", "/projects/{id}/todo", RouteMatch::kExact, MethodRule::kPostOr404},
      {"GET", "/projects/abc/download", "/projects/{id}/download", RouteMatch::kExact, MethodRule::kGet},
      {"GET", "/projects/abc/nope", "/projects/{id}/*", RouteMatch::kExact, MethodRule::kAny},
      {"GET", "/projects/favorite/x", "/projects/{id}/*", RouteMatch::kExact, MethodRule::kAny},
      {"GET", "/projects/abc/git/more", "/projects/{id}/*", RouteMatch::kPrefix, MethodRule::kAny},
      {"POST", "/projects/abc/a/b/c", "/projects/{id}/*", RouteMatch::kPrefix, MethodRule::kAny},
      {"GET", "/operations", "/operations", RouteMatch::kExact, MethodRule::kGet},
      {"POST", "/operations/snapshots/delete", "/operations/snapshots/delete", RouteMatch::kExact,
       MethodRule::kPostOr400},
      {"GET", "/assets/x.js", "/assets/", RouteMatch::kPrefix, MethodRule::kGetOr405},
  };
  for (const Case& c : cases) {
    // There is a row for every input, the dashboard's at worst, so the result is a reference and
    // needs no check before its fields are read.
    const Route& route = findRoute(c.method, c.path);
    EXPECT_EQ(route.path, c.row) << c.method << " " << c.path;
    EXPECT_EQ(route.match, c.match) << c.method << " " << c.path;
    EXPECT_EQ(route.methods, c.methods) << c.method << " " << c.path;
  }
}

// Only the forms that carry a file's text may be large; the transport refuses a longer
// body before reading it.
TEST(FindRouteTest, BodyLimitsBelongToTheRow) {
  struct Case {
    std::string_view method;
    std::string_view path;
    size_t limit;
  };
  // The limit follows the method too: a POST to the editor may bring 10 MiB (10 << 20 bytes), a
  // GET of the same path 256 KiB. The 0 for assets leaves no room for a body.
  const Case cases[] = {
      {"POST", "/projects/abc/editor", kFileFormBytes},
      {"GET", "/projects/abc/editor", kSmallFormBytes},
      {"POST", "/projects/abc/todo", kFileFormBytes},
      {"POST", "/projects/abc/open", kSmallFormBytes},
      {"POST", "/projects/abc/git-branch", kSmallFormBytes},
      {"POST", "/projects/abc", kSmallFormBytes},
      {"POST", "/operations/backup/import", kFileFormBytes},
      {"POST", "/projects/metadata", kSmallFormBytes},
      {"GET", "/assets/x.js", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findRoute(c.method, c.path).body_limit, c.limit) << c.method << " " << c.path;
  }
}

TEST(RoutePathTest, CleansButKeepsATrailingSlash) {
  struct Case {
    std::string_view raw;
    std::string_view routed;
  };
  // Repeated slashes shrink to one even at the end, ".." removes the segment before it, and a
  // missing leading slash is added. The final slash has to survive because findRoute tells
  // "/projects" from "/projects/".
  const Case cases[] = {
      {"/", "/"},
      {"//", "/"},
      {"/projects/../", "/"},
      {"/projects//abc//", "/projects/abc/"},
      {"/projects/./abc/git", "/projects/abc/git"},
      {"projects", "/projects"},
  };
  for (const Case& c : cases) EXPECT_EQ(routePath(c.raw), c.routed) << c.raw;
}

}  // namespace
}  // namespace orvane::web::internal
