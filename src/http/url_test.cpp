/*
 * Checks the URL helpers on literal inputs: redirect encoding, query parsing, component escaping
 * and address splitting. The tests share no state, so they can run in any order. Where a result is
 * read afterwards, an ASSERT first proves that it holds the value or the error, because a failed
 * ASSERT leaves the test before the dereference.
 */
#include "http/url.h"

#include <gtest/gtest.h>

namespace orvane::http {
namespace {

// The first text already carries %20 and %C3%B6 and must come back unchanged: encoding "%" again
// would turn %20 into %2520. In the second, "ä" is two UTF-8 bytes and so becomes two escapes.
TEST(EncodeLocationTest, PercentEncodesBytesOfHighValueOnly) {
  EXPECT_EQ(EncodeLocation("/?flash=Projekt%20ge%C3%B6ffnet"), "/?flash=Projekt%20ge%C3%B6ffnet");
  EXPECT_EQ(EncodeLocation("/?flash=geändert"), "/?flash=ge%C3%A4ndert");
}

TEST(ParseQueryTest, DecodesPairsInOrderWithPlusAsSpace) {
  ParsedQuery parsed = ParseQuery("a=1&b=x+y&a=2&c&d=%C3%A4&=e");
  ASSERT_FALSE(parsed.error.has_value());
  EXPECT_EQ(parsed.values.Get("a"), "1");
  EXPECT_EQ(parsed.values.Get("b"), "x y");
  EXPECT_TRUE(parsed.values.Has("c"));
  EXPECT_EQ(parsed.values.Get("c"), "");
  EXPECT_EQ(parsed.values.Get("d"), "ä");
  EXPECT_EQ(parsed.values.Get(""), "e");
  // The repeated "a" keeps both entries and "=e" counts with its empty name, so the names are a,
  // b, a, c, d and "": six pairs.
  EXPECT_EQ(parsed.values.Pairs().size(), 6u);
}

TEST(ParseQueryTest, ReportsTheFirstErrorAndKeepsTheGoodPairs) {
  ParsedQuery bad_escape = ParseQuery("a=%zz&b=2");
  ASSERT_TRUE(bad_escape.error.has_value());
  EXPECT_EQ(bad_escape.error->Message(), "invalid URL escape \"%zz\"");
  EXPECT_EQ(bad_escape.values.Get("b"), "2");

  // Pairs are split at "&", so "a=1;b=2" is one pair and is dropped whole, while "c=3" survives.
  ParsedQuery semicolon = ParseQuery("a=1;b=2&c=3");
  ASSERT_TRUE(semicolon.error.has_value());
  EXPECT_EQ(semicolon.error->Message(), "invalid semicolon separator in query");
  EXPECT_EQ(semicolon.values.Get("c"), "3");

  ParsedQuery short_escape = ParseQuery("a=%4");
  ASSERT_TRUE(short_escape.error.has_value());
  EXPECT_EQ(short_escape.error->Message(), "invalid URL escape \"%4\"");
}

TEST(QueryComponentEscapeTest, KeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(QueryComponentEscape("a b&c=d/ä"), "a%20b%26c%3Dd%2F%C3%A4");
  EXPECT_EQ(QueryComponentEscape("AZaz09-._~"), "AZaz09-._~");
}

TEST(ParseURLTest, SplitsSchemeHostPathAndQuery) {
  struct Case {
    std::string text;
    std::string scheme;
    std::string host;
    std::string path;
    std::string query;
  };
  // The rows fix details that are easily lost: the scheme is lower-cased while the host keeps its
  // case, "//evil.example/x" has a host without a scheme, and "user@" stays out of the host.
  const Case cases[] = {
      {"http://127.0.0.1:8799/x?y=1", "http", "127.0.0.1:8799", "/x", "y=1"},
      {"HTTPS://Example.COM", "https", "Example.COM", "", ""},
      {"http://[::1]:8799/", "http", "[::1]:8799", "/", ""},
      {"/projects/abc?q=x#top", "", "", "/projects/abc", "q=x"},
      {"//evil.example/x", "", "evil.example", "/x", ""},
      {"null", "", "", "null", ""},
      {"http://user@host:1/p", "http", "host:1", "/p", ""},
  };
  for (const auto& c : cases) {
    auto url = ParseURL(c.text);
    ASSERT_TRUE(url.has_value()) << c.text << ": " << url.error().Message();
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
    EXPECT_EQ(url->raw_query, c.query) << c.text;
  }
}

TEST(ParseURLTest, RefusesMalformedAddresses) {
  const char* bad[] = {
      "http://host:port/",  // port not numeric
      "http://ho st/",      // space in host
      "/a%zz",              // bad escape in path
      "/a\nb",              // control byte
      ":nothing",           // missing scheme
      "1a:b",               // a colon in the first segment of a relative path
      "http://[::1/",       // unclosed bracket
  };
  for (const char* text : bad) {
    EXPECT_FALSE(ParseURL(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace orvane::http
