// The route table: every path of the web interface with its methods, whether it reads
// a form, the largest body it accepts, and its handler. The router checks methods and
// forms before a handler runs, so handlers start at their own logic.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "http/message.h"
#include "web/page.h"

namespace orvane::web::internal {

using PageHandler = PageResult (*)(const ServerContext&, PageRequest&);

enum class RouteMatch {
  kExact,   // the path itself
  kPrefix,  // every path that begins with it and is no exact route
};

enum class MethodRule {
  kAny,         // every method
  kPost,        // POST; others answer 405 "method not allowed"
  kGet,         // GET (and HEAD); others answer 404
  kGetOr405,    // GET (and HEAD); others answer 405
  kPostOr400,   // POST; others answer 400 "invalid request"
};

enum class FormRule {
  kNone,        // the handler reads no form, or reads it leniently and answers for it
  kUrlEncoded,  // query and URL-encoded body parsed and checked first (400 on failure)
};

// Body limits. Forms that carry file contents may be large; every other form is far
// below 256 KiB even at the longest text the pages accept.
inline constexpr size_t kSmallFormBytes = size_t{256} << 10;
inline constexpr size_t kFileFormBytes = size_t{10} << 20;

struct Route {
  std::string_view path;
  RouteMatch match;
  MethodRule methods;
  FormRule form;
  size_t max_body;
  PageHandler handler;
  // Form fields whose text may hold tabs and line breaks.
  std::span<const std::string_view> multi_line = {};
  // The handler never blocks (it answers from memory), so the transport may run it on
  // its event loop instead of handing it to a worker thread.
  bool never_blocks = false;
  // How much of a multipart body is read: these limits when set, else the whole body
  // within max_body.
  const http::MultipartLimits* multipart = nullptr;
};

// The route for a cleaned path: the exact route, else the longest prefix route, else
// the dashboard ("/"), which answers 404 for any other path.
const Route& findRoute(std::string_view route_path);

// The multipart limits of a route: its own when it declares them, else its body limit
// for the whole body, the fields and each file.
http::MultipartLimits multipartLimits(const Route& route);

// The path routed on: cleaned lexically, keeping a trailing slash.
std::string routePath(std::string_view raw);

// Runs one request through its route: method rule, form rule, handler, and the 500
// answer for a handler's error.
http::Response dispatch(const ServerContext& server, PageRequest& request);

}  // namespace orvane::web::internal
