/*
 * Checks the README renderer by comparing the exact HTML it returns for small inputs, so a change
 * in tag order, trimming or escaping shows up as a failed string comparison. A table covers the
 * line rules, two tests cover carriage returns, and a last one uses a small tag scanner to show
 * that hostile markup comes out as text. The tests share no state and can run in any order.
 */
#include "web/markdown.h"

#include <gtest/gtest.h>

namespace orvane::web::internal {
namespace {

// Rows fill these members by position, so their order must stay name, input, expected HTML.
struct MarkdownCase {
  const char* name;
  std::string input;
  std::string html;
};

TEST(RenderMarkdown, ConvertsLineByLine) {
  // Example of the line rules: "####  Vier" fails the prefix "### " because its fourth character
  // is another number sign, so it becomes a paragraph with both inner blanks kept. "-   " is
  // trimmed to "-" first, no longer matches "- " and is a paragraph too.
  const MarkdownCase cases[] = {
      {"empty input", "", ""},
      {"worked example", "# Titel\n\nText & mehr\n- a\n- b\n```\nx < y\n```",
       "<h1>Titel</h1><p>Text &amp; mehr</p><ul><li>a</li><li>b</li></ul><pre><code>x &lt; y\n</code></pre>"},
      {"three heading levels, rest trimmed", "#   Eins  \n## Zwei\n### Drei",
       "<h1>Eins</h1><h2>Zwei</h2><h3>Drei</h3>"},
      {"level four is a paragraph", "####  Vier", "<p>####  Vier</p>"},
      {"no blank after the number sign", "#Titel", "<p>#Titel</p>"},
      {"number sign alone", "#", "<p>#</p>"},
      {"indented item joins the flat list", "- a\n  - eingerückt", "<ul><li>a</li><li>eingerückt</li></ul>"},
      {"star items", "* a\n* b", "<ul><li>a</li><li>b</li></ul>"},
      {"numbered list is text", "1. erster", "<p>1. erster</p>"},
      {"heading closes the list", "- a\n## B", "<ul><li>a</li></ul><h2>B</h2>"},
      {"paragraph closes the list", "- a\nText", "<ul><li>a</li></ul><p>Text</p>"},
      {"empty line closes the list", "- a\n\n- b", "<ul><li>a</li></ul><ul><li>b</li></ul>"},
      {"dash with blanks only", "-   ", "<p>-</p>"},
      {"fence closes the list first", "- a\n```\ncode", "<ul><li>a</li></ul><pre><code>code\n</code></pre>"},
      {"unclosed list closed at the end", "- a", "<ul><li>a</li></ul>"},
      {"unclosed fence closed at the end", "```\nx", "<pre><code>x\n</code></pre>"},
      {"language after the fence ignored", "```go\nfunc main() {}\n```",
       "<pre><code>func main() {}\n</code></pre>"},
      {"code keeps indentation and markup as text", "```\n    # not a heading\n- no item\n```",
       "<pre><code>    # not a heading\n- no item\n</code></pre>"},
      {"empty line inside code", "```\na\n\nb\n```", "<pre><code>a\n\nb\n</code></pre>"},
      {"text ending with a line feed", "Text\n", "<p>Text</p>"},
      {"two text lines, two paragraphs", "eins\nzwei", "<p>eins</p><p>zwei</p>"},
      {"raw HTML is shown as text", "<b>x</b>", "<p>&lt;b&gt;x&lt;/b&gt;</p>"},
      {"all five characters escaped", "& ' < > \"", "<p>&amp; &#39; &lt; &gt; &#34;</p>"},
      {"escaping in headings and items", "# <i>\n- \"q\"", "<h1>&lt;i&gt;</h1><ul><li>&#34;q&#34;</li></ul>"},
      {"script tag in code", "```\n<script>alert(1)</script>\n```",
       "<pre><code>&lt;script&gt;alert(1)&lt;/script&gt;\n</code></pre>"},
      {"unicode white space trimmed", "\u00a0# Titel\u3000", "<h1>Titel</h1>"},
  };
  for (const auto& c : cases) {
    // A failed EXPECT lets the loop go on, so one run reports every broken row by its name.
    EXPECT_EQ(renderMarkdown(c.input), c.html) << c.name;
  }
}

TEST(RenderMarkdown, WindowsLineEndingsGiveTheSameOutput) {
  // The code line matters most here: it is copied untrimmed, so its two trailing blanks must
  // survive and a leftover "\r" would show in the output.
  std::string unix_text = "# Titel\n\n- a\n- b\n```\ncode  \n```\nText\n";
  std::string windows_text;
  for (char c : unix_text) {
    if (c == '\n') windows_text += '\r';
    windows_text += c;
  }
  EXPECT_EQ(renderMarkdown(windows_text), renderMarkdown(unix_text));
}

TEST(RenderMarkdown, KeepsALoneCarriageReturnInsideCode) {
  // The last line has no "\n", so its "\r" is not part of a line ending and stays; the "\n" after
  // it is the one written after every code line.
  EXPECT_EQ(renderMarkdown("```\nx\r"), "<pre><code>x\r\n</code></pre>");
  // Only the one "\r" directly before "\n" is dropped, so "x\r\r\n" keeps the first.
  EXPECT_EQ(renderMarkdown("```\nx\r\r\ny\n```"), "<pre><code>x\r\ny\n</code></pre>");
}

// True when every tag in html is one of the renderer's own, without attributes, and no
// double quote (which an attribute would need) is left unescaped.
bool OnlyBareTags(const std::string& html) {
  // Each entry ends in ">", so a tag with an attribute, such as "<p class", matches none of them.
  static const std::string kTags[] = {"<p>",   "</p>",  "<ul>",        "</ul>",        "<li>",
                                      "</li>", "<h1>",  "</h1>",       "<h2>",         "</h2>",
                                      "<h3>",  "</h3>", "<pre><code>", "</code></pre>"};
  for (size_t i = html.find('<'); i != std::string::npos; i = html.find('<', i + 1)) {
    bool known = false;
    // Near the end of html, compare uses the shorter rest, so a cut-off tag simply does not match.
    for (const auto& tag : kTags) known = known || html.compare(i, tag.size(), tag) == 0;
    if (!known) return false;
  }
  return html.find('"') == std::string::npos;
}

// Links and images are not interpreted, so an address of any scheme stays inert text:
// no element with an href or src attribute is ever written.
TEST(RenderMarkdown, NoLinkOrImageAddressReachesThePage) {
  // The inputs reach paragraphs, a list item and a heading, since each is written by its own call.
  const std::string inputs[] = {
      "[klick](javascript:alert(1))",
      "![bild](javascript:alert(document.cookie))",
      "- [x](vbscript:msgbox(1))",
      "# [data](data:text/html;base64,PHNjcmlwdD4=)",
      "<a href=\"javascript:alert(1)\">x</a>",
      "<img src=x onerror=alert(1)>",
      "[file](file:///etc/passwd)",
      "<https://example.org>",
  };
  for (const auto& input : inputs) {
    std::string html = renderMarkdown(input);
    EXPECT_TRUE(OnlyBareTags(html)) << input << " gave " << html;
  }
  // An empty result would also pass OnlyBareTags, so this pins that the source text is still shown
  // in full.
  EXPECT_EQ(renderMarkdown("[klick](javascript:alert(1))"), "<p>[klick](javascript:alert(1))</p>");
}

}  // namespace
}  // namespace orvane::web::internal
