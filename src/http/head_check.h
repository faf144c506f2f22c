// The strict reading of a request's head (request line and header fields), applied to
// the raw bytes before the HTTP parser sees them. It refuses the forms that let two
// programs disagree on where a request ends, which is how a request is smuggled past
// the checks that look at the first one: obsolete line folding, white space before a
// field's colon, a line without a colon, bare CR or LF, Content-Length together with
// Transfer-Encoding, differing or malformed lengths, and transfer codings other than
// plain "chunked".
#pragma once

#include <string>
#include <string_view>

namespace orvane::http {

// What the transport answers (and then closes the connection) for a refused head.
struct HeadRefusal {
  int status = 0;  // 400, 501 or 505; 0 means the head is acceptable
  std::string reason;

  bool Refused() const { return status != 0; }
};

// Judges the head `block`: everything up to and including the blank line that ends
// it ("...\r\n\r\n").
HeadRefusal CheckRequestHead(std::string_view block);

}  // namespace orvane::http
