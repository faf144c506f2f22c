// One request as a page handler sees it, and the answers handlers give.
//
// A handler is a free function `PageResult handleX(const ServerContext&, PageRequest&)`.
// By the time it runs, the route table has checked the method and, for form routes,
// parsed and checked the form; the handler starts at its own logic. It returns its
// answer, or an error that one place turns into the 500 answer with the error's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "http/message.h"
#include "http/multipart.h"
#include "http/url.h"

namespace orvane::web {
struct ServerContext;
}

namespace orvane::web::internal {

using PageResult = Result<http::Response>;

class PageRequest {
 public:
  // Reads the query leniently: pairs that do not decode are left out.
  explicit PageRequest(http::Request& raw);

  const std::string& Method() const { return raw_.method; }
  // The decoded path, e.g. "/projects/abc".
  const std::string& Path() const { return raw_.path; }
  // The path the router matched: Path() cleaned lexically (trailing slash kept).
  const std::string& RoutePath() const { return route_path_; }
  void SetRoutePath(std::string path) { route_path_ = std::move(path); }
  // The query string as sent, without "?".
  const std::string& RawQuery() const { return raw_.raw_query; }
  // The first value of a header, "" when absent (names ignore letter case).
  std::string Header(std::string_view name) const { return raw_.headers.Get(name); }
  bool HasHeader(std::string_view name) const { return raw_.headers.Has(name); }
  const http::Values& Query() const { return query_.values; }
  // Ends when the server gives up waiting for requests in progress at shutdown.
  const Context& Ctx() const { return raw_.ctx; }

  // Reads the query strictly and a URL-encoded body. Fails with the parser's text:
  // "invalid URL escape %q" or "invalid semicolon separator in query".
  [[nodiscard]] Status ParseForm();
  // How much of a multipart body is read: set by the route before the handler runs
  // (its body limit, or the upload limits it declares).
  void SetMultipartLimits(const http::MultipartLimits& limits) { multipart_limits_ = limits; }
  // Reads a multipart body within the route's limits. Fails with "request Content-Type
  // isn't multipart/form-data", "multipart: message too large" or "multipart: malformed
  // body".
  [[nodiscard]] Status ParseMultipartForm();

  // The first value of name: from the body (URL-encoded, or the plain fields of a
  // multipart body), then from the query. A body that does not parse counts as empty.
  std::string FormValue(std::string_view name);
  // Every pair of the form that was read (body first, then query).
  std::vector<std::pair<std::string, std::string>> FormPairs();
  // The first uploaded file of the field, or null; call ParseMultipartForm first.
  const http::UploadedFile* File(std::string_view field) const;

 private:
  std::string mediaType() const;
  Status readBody();

  http::Request& raw_;
  std::string route_path_;
  http::ParsedQuery query_;
  std::optional<Status> body_result_;
  // Until the route sets them, no multipart body is read.
  http::MultipartLimits multipart_limits_ = {.max_body_bytes = 0, .max_field_bytes = 0, .max_file_bytes = 0};
  http::Values body_values_;
  std::vector<http::UploadedFile> files_;
};

// Checks every text a form carries: valid UTF-8, no NUL or other control character;
// tab and line breaks only in the fields named multi_line. Fails with
// "invalid form value for %q: not valid UTF-8" or "...: control character".
[[nodiscard]] Status CheckFormText(const std::vector<std::pair<std::string, std::string>>& pairs,
                                   const std::vector<std::string_view>& multi_line);

// A decimal integer read without trimming; nullopt when the text is not one.
std::optional<int64_t> ReadInt(std::string_view text);

// 200 with a rendered page or fragment: UTF-8 HTML that no other site may frame and
// that runs no script but the program's own.
http::Response HtmlPage(std::string html);
// The fixed error answers: 404 "404 page not found", 405 "method not allowed".
http::Response NotFound();
http::Response MethodNotAllowed();

// The security headers every HTML answer carries.
void AddPageSecurityHeaders(http::Headers& headers);

}  // namespace orvane::web::internal
