// The fixed answers of the web interface.
#pragma once

#include <string>
#include <string_view>

#include <httplib.h>

namespace orvane::web {

inline constexpr std::string_view kHTMLContentType = "text/html; charset=utf-8";

// A plain-text (UTF-8) answer: the message and a line break.
void WriteText(httplib::Response& res, int status, std::string_view message);
// 404 "404 page not found".
void WriteNotFound(httplib::Response& res);
// 405 "method not allowed".
void WriteMethodNotAllowed(httplib::Response& res);
// 200 with a rendered page or fragment.
void WriteHTML(httplib::Response& res, std::string html);

}  // namespace orvane::web
