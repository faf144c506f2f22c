// The checks every request passes before it is routed.
#pragma once

#include <string_view>

#include "web/page.h"

namespace orvane::web::internal {

// The cross-site check, in its standard safe form. A POST is refused when:
// - the browser says it comes from another site (Sec-Fetch-Site "cross-site" or
//   "same-site": a sibling subdomain is another origin too);
// - its Origin (or, without one, its Referer) carries user information
//   ("http://evil@127.0.0.1:8799"), which can only be meant to mislead;
// - that address does not parse, or its host and port differ from the Host header
//   (letter case ignored; the scheme is not compared).
// Other methods, and POSTs carrying neither header, pass. True when the request may
// go on.
bool csrfGuard(const PageRequest& request);

// The defence against pages of other sites that make the browser fetch from this
// server without the user navigating to it (<img>, <script>, <object>, fetch()): such
// a request could make the server work, or learn from its answer's timing. False
// when the browser says the request comes from another site (Sec-Fetch-Site
// "cross-site" or "same-site") and it is not a navigation: Sec-Fetch-Mode is present
// and other than "navigate", or Sec-Fetch-Dest names a subresource (anything but
// "document", "iframe" and "frame"). Requests without these headers pass. Assets are
// not checked by the caller: pages of this server load them, and they cost nothing.
bool fetchGuard(const PageRequest& request);

// The defence against DNS rebinding: true when the host part of the Host header is
// an IP address literal (IPv4, or IPv6 in brackets), "localhost", a name ending in
// ".localhost", or listen_host (letter case ignored). A missing Host fails.
bool hostAllowed(std::string_view host_header, std::string_view listen_host);

}  // namespace orvane::web::internal
