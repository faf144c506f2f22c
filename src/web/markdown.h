// The README renderer of the project page: a small line-by-line converter, not a full
// Markdown implementation. It knows fenced code blocks, headings of levels 1 to 3, flat
// bullet lists and one-line paragraphs; everything else is shown as plain text.
//
// Every piece of text it copies is HTML-escaped and it never writes an element that
// carries an address (no links, no images), so no link or image address of any scheme
// ("javascript:", "data:", ...) can reach the page through it. That is why the page may
// insert its output without further escaping.
#pragma once

#include <string>
#include <string_view>

namespace orvane::web::internal {

// The HTML fragment for a README text (UTF-8). Cannot fail, keeps no state; an empty
// input gives an empty output. Elements are written back to back with nothing between
// them, except the line feed after each line of a code block.
std::string renderMarkdown(std::string_view text);

}  // namespace orvane::web::internal
