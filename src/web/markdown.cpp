#include "web/markdown.h"

#include "base/html.h"
#include "base/strings.h"

namespace orvane::web::internal {

namespace {

// A block element around escaped text: "<h1>", text, "</h1>".
void appendElement(std::string& out, std::string_view tag, std::string_view text) {
  out += '<';
  out += tag;
  out += '>';
  AppendEscapedHtml(out, text);
  out += "</";
  out += tag;
  out += '>';
}

struct Heading {
  std::string_view prefix;
  std::string_view tag;
};

constexpr Heading kHeadings[] = {{"# ", "h1"}, {"## ", "h2"}, {"### ", "h3"}};

}  // namespace

std::string renderMarkdown(std::string_view text) {
  std::string out;
  if (text.empty()) return out;
  out.reserve(text.size() + text.size() / 4);

  bool in_list = false;
  bool in_code = false;
  auto close_list = [&] {
    if (in_list) out += "</ul>";
    in_list = false;
  };

  // Lines end at "\n"; a "\r" directly before it belongs to the line ending and is
  // dropped, a lone "\r" elsewhere stays part of the line. Splitting by hand keeps the
  // one pass the renderer promises, with no copy of the whole text.
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view trimmed = TrimSpace(line);

    if (HasPrefix(trimmed, "```")) {
      close_list();
      out += in_code ? "</code></pre>" : "<pre><code>";
      in_code = !in_code;
    } else if (in_code) {
      AppendEscapedHtml(out, line);
      out += '\n';
    } else if (trimmed.empty()) {
      close_list();
    } else {
      bool done = false;
      for (const Heading& h : kHeadings) {
        if (HasPrefix(trimmed, h.prefix)) {
          close_list();
          appendElement(out, h.tag, TrimSpace(trimmed.substr(h.prefix.size())));
          done = true;
          break;
        }
      }
      if (!done && (HasPrefix(trimmed, "- ") || HasPrefix(trimmed, "* "))) {
        if (!in_list) out += "<ul>";
        in_list = true;
        appendElement(out, "li", TrimSpace(trimmed.substr(2)));
        done = true;
      }
      if (!done) {
        close_list();
        appendElement(out, "p", trimmed);
      }
    }

    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  close_list();
  if (in_code) out += "</code></pre>";
  return out;
}

}  // namespace orvane::web::internal
