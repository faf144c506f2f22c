/*
 * Checks a message's whole trip through a redirect: escaped, put into the target's query, sent in
 * Location and read back from the following request. RedirectLocation drives the writing half and
 * FlashOf the reading half, so a test can feed the result of the first to the second. BackToOf
 * covers the address a form asks to be sent back to. The helpers keep no state between calls.
 */
#include "web/flash.h"

#include <gtest/gtest.h>

#include "web/test_util.h"

namespace orvane::web::internal {
namespace {

using testing::RawRequest;

// Goes through the finished response, so the expectations see the target after both withFlash and
// http::EncodeLocation. A wrong status is reported without ending the test, and the address is
// still compared.
std::string RedirectLocation(std::string_view target, std::string_view kind, std::string_view text) {
  http::Response res = redirectWithFlash(target, kind, text);
  EXPECT_EQ(res.status, 303);
  return res.headers.Get("Location");
}

TEST(UrlQueryEscapeTest, EscapesTheTwentyCharactersAndNothingElse) {
  EXPECT_EQ(urlQueryEscape("% !\"#$&'()+,/:;=?@[]"),
            "%25%20%21%22%23%24%26%27%28%29%2B%2C%2F%3A%3B%3D%3F%40%5B%5D");
  EXPECT_EQ(urlQueryEscape("TODO gespeichert"), "TODO%20gespeichert");
  EXPECT_EQ(urlQueryEscape("a-b_c.d~e*f<g>h{i}|^`\\"), "a-b_c.d~e*f<g>h{i}|^`\\");
  EXPECT_EQ(urlQueryEscape("Änderung ✓"), "Änderung%20✓");
  // "%" is escaped once; its code is not escaped again.
  EXPECT_EQ(urlQueryEscape("100%"), "100%25");
}

TEST(ParseQueryTest, FlashTextSurvivesTheRoundTrip) {
  // Unescaped, "+" would be read as a space and "&" would end the value; the query carries
  // a%2Bb%26c%3Dd instead.
  http::ParsedQuery parsed = http::ParseQuery("flash=" + urlQueryEscape("a+b&c=d"));
  EXPECT_EQ(parsed.values.Get("flash"), "a+b&c=d");
}

TEST(RedirectWithFlashTest, AppendsKindAndTextToTheTarget) {
  EXPECT_EQ(RedirectLocation("/projects/x", "success", "TODO gespeichert"),
            "/projects/x?flash_kind=success&flash=TODO%20gespeichert");
  // The target already has a query, so the parameters join it with "&"; a second "?" would become
  // part of the value of q.
  EXPECT_EQ(RedirectLocation("/?q=x", "error", "nope"), "/?q=x&flash_kind=error&flash=nope");
  EXPECT_EQ(RedirectLocation("/", "", ""), "/");
  EXPECT_EQ(RedirectLocation("/", "", "only text"), "/?flash=only%20text");
  EXPECT_EQ(RedirectLocation("/", "success", ""), "/?flash_kind=success");
}

TEST(RedirectWithFlashTest, AReturnAddressKeepsItsPlaceAndLosesItsEarlierMessage) {
  struct Case {
    std::string_view target, kind, text, location;
  };
  // In the second row the pairs page=3 and q=x stay in their order, the two old flash pairs
  // between them go, and the new ones are added last. When no pair is left, the "?" goes too.
  const Case cases[] = {
      {"/?page=3&sort=commit&view=list", "success", "Favorit aktualisiert",
       "/?page=3&sort=commit&view=list&flash_kind=success&flash=Favorit%20aktualisiert"},
      {"/?page=3&flash_kind=error&flash=alt&q=x", "success", "neu",
       "/?page=3&q=x&flash_kind=success&flash=neu"},
      // A move succeeds without a message: the old one goes all the same.
      {"/?q=x&flash=alt", "", "", "/?q=x"},
      {"/?flash_kind=success&flash=alt", "", "", "/"},
      {"/projects/p1#todo", "success", "TODO gespeichert",
       "/projects/p1?flash_kind=success&flash=TODO%20gespeichert#todo"},
      {"/?q=a#panel-3", "error", "x", "/?q=a&flash_kind=error&flash=x#panel-3"},
      // Names that only begin like the flash parameters are the page's own.
      {"/?flashy=1&flash_kinds=2", "", "", "/?flashy=1&flash_kinds=2"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedirectLocation(c.target, c.kind, c.text), c.location) << c.target;
}

TEST(RedirectWithFlashTest, EncodesNonAsciiBytesInTheLocation) {
  // "ä" is the two bytes C3 A4. They pass urlQueryEscape as they are and become %C3%A4 in the
  // header, while the %3A already written for ":" must not be encoded again.
  EXPECT_EQ(RedirectLocation("/", "error", "Projektpfad nicht erreichbar: ä"),
            "/?flash_kind=error&flash=Projektpfad%20nicht%20erreichbar%3A%20%C3%A4");
}

flashMessage FlashOf(std::string target) {
  http::Request raw = RawRequest("GET", std::move(target));
  PageRequest request(raw);
  return readFlash(request);
}

TEST(ReadFlashTest, ReadsKindAndTextFromTheQuery) {
  flashMessage plain = FlashOf("/?flash=hallo");
  EXPECT_EQ(plain.Kind, "info");
  EXPECT_EQ(plain.Text, "hallo");

  // Of two "flash" values the first one counts.
  flashMessage kinded = FlashOf("/?flash_kind=error&flash=kaputt&flash=zweite");
  EXPECT_EQ(kinded.Kind, "error");
  EXPECT_EQ(kinded.Text, "kaputt");

  // readFlash looks at the text first, so a kind without a text is dropped and not even the
  // default "info" is set.
  flashMessage without_text = FlashOf("/?flash_kind=success&flash=");
  EXPECT_EQ(without_text.Kind, "");
  EXPECT_EQ(without_text.Text, "");
}

TEST(ReadFlashTest, TextWrittenByRedirectArrivesUnchanged) {
  std::string location = RedirectLocation("/", "success", "a+b&c=d ä");
  flashMessage flash = FlashOf(location);
  EXPECT_EQ(flash.Kind, "success");
  EXPECT_EQ(flash.Text, "a+b&c=d ä");
}

// Escapes the value so that its own "?", spaces and "%" reach backTo intact: "/a%zz" travels with
// %25, and the bad code is met only when backTo parses the address.
std::string BackToOf(std::string return_to) {
  http::Request raw =
      RawRequest("POST", "/projects/favorite?return_to=" + http::QueryComponentEscape(return_to));
  PageRequest request(raw);
  return backTo(request, "/fallback");
}

TEST(BackToTest, AcceptsPathsOnThisServerOnly) {
  struct Case {
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {"/projects/abc", "/projects/abc"},
      {"/?q=x", "/?q=x"},
      {"  /projects/abc  ", "/projects/abc"},
      {"//evil.example/x", "/fallback"},
      {"http://evil.example/x", "/fallback"},
      {"https://127.0.0.1:8799/", "/fallback"},
      {"projects/abc", "/fallback"},
      {"", "/fallback"},
      {"   ", "/fallback"},
      {"/\\evil.example", "/fallback"},
      {"/a%zz", "/fallback"},
      {"javascript:alert(1)", "/fallback"},
  };
  for (const auto& c : cases) EXPECT_EQ(BackToOf(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace orvane::web::internal
