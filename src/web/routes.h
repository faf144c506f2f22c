// The route table: every path of the web interface with its methods, whether it reads
// a form, the largest body it accepts, and its handler. The router checks methods and
// forms before a handler runs, so handlers start at their own logic.
//
// A route's path is a fixed path ("/operations"), or a pattern whose segment "{id}"
// names a stored project ("/projects/{id}/git"): the router fetches that project once,
// answers 404 "404 page not found" when the catalogue does not know it (500 with the
// error's text when the lookup fails), and hands the record to the handler, before the
// method and form are checked. A pattern segment "*" stands for any one segment.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "http/message.h"
#include "project/model.h"
#include "web/page.h"

namespace orvane::web::internal {

// The handler of a fixed path.
using PageHandler = PageResult (*)(const ServerContext&, PageRequest&);
// The handler of a "{id}" pattern, given the stored project the path names.
using ProjectHandler = PageResult (*)(const ServerContext&, PageRequest&, const project::Project&);
using RouteHandler = std::variant<PageHandler, ProjectHandler>;

enum class RouteMatch {
  kExact,   // the path itself; a pattern segment for segment (a trailing slash ignored)
  kPrefix,  // a fixed path: every path that begins with it and is no exact route;
            // a pattern: every path of more segments whose first segments it matches
};

enum class MethodRule {
  kAny,        // every method
  kPost,       // POST; others answer 405 "method not allowed"
  kGet,        // GET (and HEAD); others answer 404
  kGetOr405,   // GET (and HEAD); others answer 405
  kPostOr400,  // POST; others answer 400 "invalid request"
  kPostOr404,  // POST; others answer 404
};

enum class FormRule {
  kNone,        // the handler reads no form, or reads it leniently and answers for it
  kUrlEncoded,  // query and URL-encoded body parsed and checked first (400 on failure)
};

// Body limits. Forms that carry file contents may be large; every other form is far
// below 256 KiB even at the longest text the pages accept.
inline constexpr size_t kSmallFormBytes = size_t{256} << 10;
inline constexpr size_t kFileFormBytes = size_t{10} << 20;

// One row of the table, written with designated initialisers. Several rows may share a
// path with different methods; the first whose method rule accepts the request serves
// it, and when none does, the first row of the path gives its refusal.
struct Route {
  std::string_view path;
  RouteMatch match = RouteMatch::kExact;
  MethodRule methods = MethodRule::kAny;
  FormRule form = FormRule::kNone;
  size_t body_limit = kSmallFormBytes;
  RouteHandler handler;
  // Form fields whose text may hold tabs and line breaks.
  std::span<const std::string_view> multi_line = {};
  // Form fields that carry a file's text: any valid UTF-8 without NUL, control
  // characters included, so that every file the editor opens can also be saved.
  std::span<const std::string_view> file_text = {};
  // The handler never blocks (it answers from memory), so the transport may run it on
  // its event loop instead of handing it to a worker thread.
  bool never_blocks = false;
  // How much of a multipart body is read: these limits when set, else the whole body
  // within body_limit.
  const http::MultipartLimits* multipart = nullptr;
};

// The route for a method and a cleaned path: an exact fixed path, else the first
// pattern that matches, else the longest fixed prefix, else the dashboard ("/"), which
// answers 404 for any other path.
const Route& findRoute(std::string_view method, std::string_view route_path);

// The multipart limits of a route: its own when it declares them, else its body limit
// for the whole body, the fields and each file.
http::MultipartLimits multipartLimits(const Route& route);

// The path routed on: cleaned lexically, keeping a trailing slash.
std::string routePath(std::string_view raw);

// Runs one request through its route: the project of an "{id}" path, the method rule,
// the form rule, the handler, and the 500 answer for a handler's error.
http::Response dispatch(const ServerContext& server, PageRequest& request);

}  // namespace orvane::web::internal
