// One HTTP request as the handlers see it: method, path, query, headers, the
// request's cancellation context, and a body that is read only when a handler asks
// for it, never beyond the limit that applies.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "base/context.h"
#include "base/error.h"
#include "web/url.h"

namespace orvane::web {

// URL-encoded form bodies are read up to this size; a larger one is not read at all.
inline constexpr size_t kMaxFormBodyBytes = size_t{10} << 20;

// How much of a multipart body is read and kept.
struct MultipartLimits {
  size_t max_body_bytes;    // a larger body is refused unread ("multipart: message too large")
  size_t max_field_bytes;   // total size of the plain fields kept in memory
  size_t max_file_bytes;    // each file keeps at most this many bytes; the rest is skipped
};

// The limits of the backup import's upload: a 5 MiB document with room for the form
// around it.
inline constexpr MultipartLimits kDefaultMultipartLimits = {
    .max_body_bytes = size_t{12} << 20,
    .max_field_bytes = size_t{6} << 20,
    .max_file_bytes = size_t{5} << 20,
};

struct UploadedFile {
  std::string field;
  std::string filename;
  std::string content_type;
  std::string data;        // at most max_file_bytes
  bool truncated = false;  // the file was longer than what data holds
};

class Request {
 public:
  // raw is the parsed request line and header; reader (may be null) gives the body.
  Request(const httplib::Request& raw, const httplib::ContentReader* reader, Context ctx);

  const std::string& Method() const { return raw_.method; }
  // The decoded path, e.g. "/projects/abc".
  const std::string& Path() const { return raw_.path; }
  // The path the router matched: Path() cleaned lexically (trailing slash kept).
  const std::string& RoutePath() const { return route_path_; }
  void SetRoutePath(std::string path) { route_path_ = std::move(path); }
  // The query string as sent, without "?".
  const std::string& RawQuery() const { return raw_query_; }
  // The first value of a header, "" when absent (names ignore letter case).
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // The query's pairs; pairs that do not decode are left out.
  const Values& Query() const { return query_.values; }
  // Ends when the server gives up waiting for in-flight requests at shutdown.
  const Context& Ctx() const { return ctx_; }

  // Reads the query and a URL-encoded body strictly. Fails with the parser's text:
  // "invalid URL escape %q", "invalid semicolon separator in query", or
  // "http: POST too large" for a body over kMaxFormBodyBytes (which is not read).
  [[nodiscard]] Status ParseForm();
  // Reads a multipart body within limits (after the query and nothing else). Fails
  // with "request Content-Type isn't multipart/form-data", "multipart: message too
  // large" or "multipart: malformed body".
  [[nodiscard]] Status ParseMultipartForm(const MultipartLimits& limits);

  // The first value of name: from the body (URL-encoded, or the plain fields of a
  // multipart body read with the default limits), then from the query. A body that
  // cannot be read counts as empty.
  std::string FormValue(std::string_view name);
  // The first uploaded file of the field, or null; call ParseMultipartForm first.
  const UploadedFile* File(std::string_view field) const;

  // True when the client sent a body that was not (wholly) read; the connection is
  // then closed after the answer instead of being kept for another request.
  bool BodyLeftUnread() const;

 private:
  enum class BodyState { kNone, kUnread, kRead, kFailed };
  std::string MediaType() const;
  Status ReadUrlEncodedBody();
  Status ReadMultipartBody(const MultipartLimits& limits);
  std::optional<size_t> DeclaredLength() const;

  const httplib::Request& raw_;
  const httplib::ContentReader* reader_;
  Context ctx_;
  std::string raw_query_;
  std::string route_path_;
  ParsedQuery query_;
  BodyState body_state_;
  std::optional<Status> body_result_;
  Values body_values_;
  std::vector<UploadedFile> files_;
};

}  // namespace orvane::web
