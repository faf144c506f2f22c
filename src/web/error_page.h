// Error answers that a person reads in the browser: the page frame around the error's
// own text, what the user can do about it, and a link back, with the status unchanged.
//
// Requests sent by htmx for a fragment keep the plain-text answer: htmx does not place
// an error answer into the page, and a whole page inside a panel would be no help.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"
#include "web/page.h"

namespace orvane::web::internal {

struct errorPage {
  int status = 500;
  std::string heading;
  std::string message;             // the error's own text, shown unchanged
  std::vector<std::string> hints;  // what the user can do, one paragraph each
  std::string back_href = "/";
  std::string back_label = "← Alle Projekte";
  // Names the configuration file, the roots it lists that are missing and a missing
  // database: a page that cannot be built mostly fails on one of these.
  bool explain_setup = false;
};

// The page, or the plain-text answer of the same status and text for an htmx request
// (and when the page itself cannot be rendered).
http::Response renderErrorPage(const ServerContext& server, const PageRequest& request,
                               const errorPage& error);

// The 500 answer for a handler's or lookup's error: the page with the error's text
// and the setup it depends on.
http::Response serverErrorPage(const ServerContext& server, const PageRequest& request,
                               std::string_view message);

}  // namespace orvane::web::internal
