// The checks every request passes before it is routed.
#pragma once

#include <string_view>

#include "web/request.h"

namespace orvane::web {

// The cross-site check: a POST whose Origin (or, without one, Referer) names another
// host and port than the request's Host header is refused. Other methods, and POSTs
// carrying neither header, pass. True when the request may go on.
bool csrfGuardAllows(const Request& request);

// The defence against DNS rebinding: true when the host part of the Host header is
// an IP address literal (IPv4, or IPv6 in brackets), "localhost", a name ending in
// ".localhost", or listen_host (letter case ignored). A missing Host fails.
bool HostAllowed(std::string_view host_header, std::string_view listen_host);

}  // namespace orvane::web
