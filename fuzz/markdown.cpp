// The README renderer: its output goes into the project page unescaped, so no "<" of
// the input may come through as markup, and every element it opens is closed.
#include <algorithm>
#include <string>
#include <string_view>

#include "check.h"
#include "web/markdown.h"

namespace {

// The only tags the renderer writes.
constexpr std::string_view kTags[] = {"<h1>",  "</h1>", "<h2>",        "</h2>",        "<h3>",
                                      "</h3>", "<ul>",  "</ul>",       "<li>",         "</li>",
                                      "<p>",   "</p>",  "<pre><code>", "</code></pre>"};

}  // namespace

// Scans the rendered HTML from left to right, consuming a whole known tag or a single character at
// each step, and keeps a nesting depth that has to end at zero.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view text = orvane::fuzz::AsText(data, size);
  std::string html = orvane::web::internal::renderMarkdown(text);
  if (text.empty()) FUZZ_CHECK(html.empty(), "output for an empty input");

  int open_blocks = 0;
  size_t i = 0;
  while (i < html.size()) {
    char c = html[i];
    // Known tags are skipped whole below, so their own '>' never reaches this test.
    FUZZ_CHECK(c != '>' && c != '"' && c != '\'', "raw '>' or quote outside a tag");
    if (c == '&') {
      std::string_view rest = std::string_view(html).substr(i);
      bool entity = rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
                    rest.starts_with("&#34;") || rest.starts_with("&#39;");
      FUZZ_CHECK(entity, "'&' that starts no entity the renderer writes");
      // Only the '&' is passed; the rest, such as "lt;", is scanned as plain characters.
      ++i;
      continue;
    }
    if (c != '<') {
      ++i;
      continue;
    }
    std::string_view rest = std::string_view(html).substr(i);
    std::string_view tag;
    // No entry of kTags is a prefix of another, so at most one matches.
    for (std::string_view t : kTags) {
      if (rest.starts_with(t)) tag = t;
    }
    FUZZ_CHECK(!tag.empty(), "'<' that starts no tag of the renderer: input markup came through");
    // "<pre><code>" is one entry and counts as one level; "<ul><li>" reaches 2, and "</li></ul>"
    // returns to 0.
    open_blocks += tag[1] == '/' ? -1 : 1;
    FUZZ_CHECK(open_blocks >= 0 && open_blocks <= 2, "tags out of balance");
    i += tag.size();
  }
  FUZZ_CHECK(open_blocks == 0, "an element left open");
  size_t escaped_lt = 0;
  // An input of "&lt;" holds no '<', so copying it through without escaping its '&' would count 1
  // against 0.
  for (size_t at = html.find("&lt;"); at != std::string::npos; at = html.find("&lt;", at + 1)) ++escaped_lt;
  FUZZ_CHECK(escaped_lt <= static_cast<size_t>(std::count(text.begin(), text.end(), '<')),
             "more escaped '<' than the input holds");
  return 0;
}
