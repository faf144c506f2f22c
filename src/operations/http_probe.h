// The two probes of a service: a TCP connection to a port on 127.0.0.1, and an HTTP GET
// of a loopback health address whose answer's status line is all that is read.
//
// Both are made with one deadline for the whole exchange, so a service that accepts and
// then says nothing, or trickles its answer byte by byte, costs no more than the limit.
// Redirects are followed here, by hand, and only to URLs isLoopbackURL accepts: nothing
// these probes do can reach another machine. An https URL is fetched over TLS with the
// certificate checked as a browser would (http_probe_tls.h); http and https redirects may
// lead into each other.
//
// Every health request carries the header kProbeHeader, so that an orvane that receives
// one (a service URL that names an orvane) does not probe again while answering it; and a
// probe never goes to the address this orvane listens on (ownAddress).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"

namespace orvane::operations::internal {

// True when a TCP connection to 127.0.0.1:port is accepted within limit; the connection
// is closed at once without a byte sent.
bool probeTCP(int port, std::chrono::milliseconds limit);

// The answer of a health request: its status code and its status line after the
// protocol ("200 OK", "404 Not Found").
struct httpAnswer {
  int code = 0;
  std::string status;
};

// The loopback port this orvane serves on, which no probe may request: a page that
// probes itself would probe again on every answer. 0 when the listen address is not one
// a loopback URL reaches (another interface) or names no port.
int ownLoopbackPort(std::string_view listen_address);

// GETs url (which isLoopbackURL must accept) and follows up to 10 redirects that stay
// on loopback URLs, all within limit and for as long as ctx lives. Returns the last
// answer's status, its body unread. nullopt when no answer comes: a URL that does not
// parse or cannot form a request (a port outside 1..65535, white space or a malformed
// percent escape in the path or query), a request to own_port, a refused connection, a
// TLS handshake that fails (a certificate the system does not trust, expired, or for
// another host), the limit or ctx ending, a malformed answer, a redirect to a URL that is
// not loopback, or too many redirects.
std::optional<httpAnswer> probeHTTP(const Context& ctx, std::string_view url, std::chrono::milliseconds limit,
                                    int own_port = 0);

}  // namespace orvane::operations::internal
