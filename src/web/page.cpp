/*
 * Gives page handlers a parsed view of one HTTP request and builds the answers they return. The
 * query is parsed at construction; the body is parsed on first need by readBody, which keeps the
 * outcome, so the form readers share a single parse. File only searches what that parse stored and
 * finds nothing before it. CheckFormText works on pairs shaped like those of FormPairs and stops
 * at the first text it refuses.
 */
#include "web/page.h"

#include <algorithm>

#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace orvane::web::internal {

namespace {

// Only the program's own scripts run (an escaping slip cannot run script), nothing is
// framed by another site (no click luring), and forms post only to this server.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

}  // namespace

PageRequest::PageRequest(http::Request& raw)
    : raw_(raw), route_path_(raw.path), query_(http::ParseQuery(raw.raw_query)) {}

// Parameters are cut off, so "Multipart/Form-Data; boundary=x" gives "multipart/form-data".
// Without a semicolon find returns npos and substr keeps the whole value.
std::string PageRequest::mediaType() const {
  std::string content_type = raw_.headers.Get("Content-Type");
  std::string_view media = content_type;
  media = media.substr(0, media.find(';'));
  return AsciiLower(TrimSpace(media));
}

Status PageRequest::readBody() {
  // A later call gets the first outcome back, failure included, so limits set after the first read
  // change nothing.
  if (body_result_) return *body_result_;
  Status result = Ok();
  std::string media = mediaType();
  if (media == "application/x-www-form-urlencoded") {
    http::ParsedQuery parsed = http::ParseQuery(raw_.body);
    body_values_ = std::move(parsed.values);
    if (parsed.error) result = Fail(*parsed.error);
  } else if (media == "multipart/form-data") {
    auto parsed = http::ParseMultipart(raw_.headers.Get("Content-Type"), raw_.body, multipart_limits_);
    if (parsed) {
      body_values_ = std::move(parsed->fields);
      files_ = std::move(parsed->files);
    } else {
      result = Fail(parsed.error());
    }
  }
  // Any other media type arrives here as Ok with no values: such a body is ignored, not refused.
  body_result_ = result;
  return result;
}

Status PageRequest::ParseForm() {
  // Checked before the body, so a bad escape in the address fails the form even when the body is
  // fine.
  if (query_.error) return Fail(*query_.error);
  if (mediaType() == "application/x-www-form-urlencoded") return readBody();
  return Ok();
}

Status PageRequest::ParseMultipartForm() {
  // A URL-encoded body may have been read already (by FormValue); it is still no
  // multipart form.
  if (mediaType() != "multipart/form-data") {
    return Fail("request Content-Type isn't multipart/form-data", ErrorKind::Parse);
  }
  return readBody();
}

std::string PageRequest::FormValue(std::string_view name) {
  (void)readBody();
  // Presence decides, not content: a body with "mode=" wins over "?mode=create" and gives "".
  if (body_values_.Has(name)) return body_values_.Get(name);
  return query_.values.Get(name);
}

std::vector<std::pair<std::string, std::string>> PageRequest::FormPairs() {
  (void)readBody();
  std::vector<std::pair<std::string, std::string>> pairs = body_values_.Pairs();
  const auto& query = query_.values.Pairs();
  pairs.insert(pairs.end(), query.begin(), query.end());
  return pairs;
}

// The pointer leads into files_, so it must not outlive this object.
const http::UploadedFile* PageRequest::File(std::string_view field) const {
  for (const auto& file : files_) {
    if (file.field == field) return &file;
  }
  return nullptr;
}

Status CheckFormText(const std::vector<std::pair<std::string, std::string>>& pairs,
                     const std::vector<std::string_view>& multi_line) {
  for (const auto& [name, value] : pairs) {
    if (!utf8::Valid(name) || !utf8::Valid(value)) {
      // The name is quoted only when it is valid UTF-8 itself; otherwise the message shows "?".
      return Fail("invalid form value for " + Quote(utf8::Valid(name) ? name : std::string("?")) +
                      ": not valid UTF-8",
                  ErrorKind::Invalid);
    }
    bool lines_allowed = std::find(multi_line.begin(), multi_line.end(), name) != multi_line.end();
    auto bad = [&](char32_t r) {
      // The test needs decoded characters: "Ä" is stored as C3 84, and a test on single bytes
      // would take 84 for a control character.
      bool control = r < 0x20 || r == 0x7F || (r >= 0x80 && r <= 0x9F);
      if (!control) return false;
      return !(lines_allowed && (r == '\t' || r == '\n' || r == '\r'));
    };
    for (std::string_view text : {std::string_view(name), std::string_view(value)}) {
      for (size_t i = 0; i < text.size();) {
        size_t size = 0;
        char32_t r = utf8::DecodeRune(text.substr(i), size);
        if (bad(r)) {
          return Fail("invalid form value for " + Quote(name) + ": control character", ErrorKind::Invalid);
        }
        // A reported size of 0 still moves on by one byte, so the loop always ends.
        i += size == 0 ? 1 : size;
      }
    }
  }
  return Ok();
}

std::optional<int64_t> ReadInt(std::string_view text) {
  long long value = 0;
  if (!ParseInt(text, value)) return std::nullopt;
  return static_cast<int64_t>(value);
}

void AddPageSecurityHeaders(http::Headers& headers) {
  headers.Set("Content-Security-Policy", std::string(kContentSecurityPolicy));
  headers.Set("X-Frame-Options", "DENY");
  headers.Set("X-Content-Type-Options", "nosniff");
  headers.Set("Referrer-Policy", "same-origin");
}

http::Response HtmlPage(std::string html) {
  http::Response res;
  res.status = 200;
  res.headers.Set("Content-Type", "text/html; charset=utf-8");
  AddPageSecurityHeaders(res.headers);
  res.body = std::move(html);
  return res;
}

http::Response NotFound() { return http::TextResponse(404, "404 page not found"); }

http::Response MethodNotAllowed() { return http::TextResponse(405, "method not allowed"); }

}  // namespace orvane::web::internal
