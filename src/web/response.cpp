/*
 * Fills the library's response in place; the fixed 404 and 405 answers go through WriteText and so
 * share its header and line break.
 */
#include "web/response.h"

namespace orvane::web {

void WriteText(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  // Stops browsers from guessing another type for the text.
  res.set_header("X-Content-Type-Options", "nosniff");
  std::string body(message);
  body.push_back('\n');
  res.set_content(std::move(body), "text/plain; charset=utf-8");
}

void WriteNotFound(httplib::Response& res) { WriteText(res, 404, "404 page not found"); }

void WriteMethodNotAllowed(httplib::Response& res) { WriteText(res, 405, "method not allowed"); }

void WriteHTML(httplib::Response& res, std::string html) {
  res.status = 200;
  res.set_content(std::move(html), std::string(kHTMLContentType));
}

}  // namespace orvane::web
