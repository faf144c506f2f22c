// The line ends of a text, carried beside it into a page. A browser turns every line
// end of a text area into a line feed when it reads the page, and a form sends each of
// them as CR LF, so a file saved from a page without an edit would change. The pages
// put the pattern below on the text area, and the script line-ends.js gives a saved
// text the file's own line ends back.
#pragma once

#include <string>
#include <string_view>

namespace orvane::web::internal {

// The line ends of text in order, run-length coded: "n" for a line feed, "r" for a lone
// carriage return, "c" for CR LF, each followed by how many of that kind come in a row
// ("n3c1n2"). A text without line ends gives "".
std::string lineEndPattern(std::string_view text);

}  // namespace orvane::web::internal
