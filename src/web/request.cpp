/*
 * Gives handlers query values, form fields and uploaded files from a request the HTTP library has
 * already parsed. The constructor parses the query at once, while the body waits until ParseForm,
 * ParseMultipartForm or FormValue pulls it through the reader. Both body readers store their
 * outcome in body_result_ and return it on later calls, so the limits of the first read stay in
 * force. body_state_ separately records how far the reader got, which BodyLeftUnread reports.
 */
#include "web/request.h"

#include <charconv>

#include "base/strings.h"

namespace orvane::web {

namespace {

bool DeclaresBody(const httplib::Request& raw) {
  // A chunked body carries no Content-Length, so this header alone has to count as a body.
  if (raw.has_header("Transfer-Encoding")) return true;
  std::string length = raw.get_header_value("Content-Length");
  return !length.empty() && length != "0";
}

}  // namespace

Request::Request(const httplib::Request& raw, const httplib::ContentReader* reader, Context ctx)
    : raw_(raw),
      reader_(reader),
      ctx_(std::move(ctx)),
      body_state_(DeclaresBody(raw) ? BodyState::kUnread : BodyState::kNone) {
  // Only the first "?" splits the target: "/a?x=1?y" gives "x=1?y".
  size_t question = raw_.target.find('?');
  if (question != std::string::npos) raw_query_ = raw_.target.substr(question + 1);
  route_path_ = raw_.path;
  query_ = ParseQuery(raw_query_);
}

std::string Request::Header(std::string_view name) const { return raw_.get_header_value(std::string(name)); }

bool Request::HasHeader(std::string_view name) const { return raw_.has_header(std::string(name)); }

std::string Request::MediaType() const {
  std::string content_type = raw_.get_header_value("Content-Type");
  std::string_view media = content_type;
  // Without a ";" find gives npos and substr keeps the whole text; "Text/HTML; charset=x" ends as
  // "text/html".
  media = media.substr(0, media.find(';'));
  return AsciiLower(TrimSpace(media));
}

std::optional<size_t> Request::DeclaredLength() const {
  std::string text = raw_.get_header_value("Content-Length");
  if (text.empty()) return std::nullopt;
  size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text such as "12x", or a number too big for size_t, becomes SIZE_MAX, so the callers' limit
  // checks refuse it as too large.
  if (ec != std::errc() || end != text.data() + text.size()) return SIZE_MAX;
  return value;
}

Status Request::ReadUrlEncodedBody() {
  if (body_result_) return *body_result_;
  auto finish = [&](Status status) {
    body_result_ = status;
    return status;
  };
  if (body_state_ == BodyState::kNone || reader_ == nullptr) {
    return finish(Ok());
  }
  // Refusing here leaves body_state_ at kUnread, since the reader never ran.
  if (auto length = DeclaredLength(); length && *length > kMaxFormBodyBytes) {
    return finish(Fail("http: POST too large", ErrorKind::TooLarge));
  }
  std::string body;
  bool too_large = false;
  bool ok = (*reader_)([&](const char* data, size_t size) {
    // Needed for bodies without a declared length. With 10,485,000 bytes held, a 1,000-byte chunk
    // would pass 10,485,760 and is dropped whole.
    if (body.size() + size > kMaxFormBodyBytes) {
      too_large = true;
      return false;
    }
    body.append(data, size);
    return true;
  });
  body_state_ = ok ? BodyState::kRead : BodyState::kFailed;
  // Tested before ok, because stopping the reader also makes it report failure, which would hide
  // the real cause.
  if (too_large) return finish(Fail("http: POST too large", ErrorKind::TooLarge));
  if (!ok) return finish(Fail("http: request body could not be read", ErrorKind::Io));
  ParsedQuery parsed = ParseQuery(body);
  // Stored before the error check, so FormValue can still find the pairs that did decode.
  body_values_ = std::move(parsed.values);
  if (parsed.error) return finish(Fail(*parsed.error));
  return finish(Ok());
}

Status Request::ReadMultipartBody(const MultipartLimits& limits) {
  if (body_result_) return *body_result_;
  auto finish = [&](Status status) {
    body_result_ = status;
    return status;
  };
  if (body_state_ == BodyState::kNone || reader_ == nullptr || !raw_.is_multipart_form_data()) {
    return finish(Fail("request Content-Type isn't multipart/form-data", ErrorKind::Parse));
  }
  if (auto length = DeclaredLength(); length && *length > limits.max_body_bytes) {
    return finish(Fail("multipart: message too large", ErrorKind::TooLarge));
  }
  size_t total = 0;
  size_t field_bytes = 0;
  bool too_large = false;
  bool current_is_file = false;
  std::string current_name;
  std::string current_value;
  auto flush_field = [&] {
    // Skips file parts and nameless ones, including the empty state before the first part.
    if (!current_is_file && !current_name.empty()) body_values_.Add(current_name, current_value);
    current_name.clear();
    current_value.clear();
  };
  bool ok = (*reader_)(
      [&](const httplib::MultipartFormData& part) {
        // A new part's header is the only sign that the previous field is complete.
        flush_field();
        current_is_file = !part.filename.empty();
        current_name = part.name;
        if (current_is_file) {
          UploadedFile file;
          file.field = part.name;
          file.filename = part.filename;
          file.content_type = part.content_type;
          files_.push_back(std::move(file));
        }
        return true;
      },
      [&](const char* data, size_t size) {
        total += size;
        if (total > limits.max_body_bytes) {
          too_large = true;
          return false;
        }
        if (current_is_file) {
          UploadedFile& file = files_.back();
          // Cannot wrap, as data never grows past the limit. With 5,242,000 of 5,242,880 bytes
          // held, a 4,096-byte chunk adds 880 and sets truncated; reading goes on so that later
          // parts still arrive.
          size_t room = limits.max_file_bytes - file.data.size();
          if (size > room) file.truncated = true;
          file.data.append(data, std::min(size, room));
          return true;
        }
        // Summed over all plain fields, not per field.
        field_bytes += size;
        if (field_bytes > limits.max_field_bytes) {
          too_large = true;
          return false;
        }
        current_value.append(data, size);
        return true;
      });
  // The last part has no successor to flush it.
  flush_field();
  body_state_ = ok ? BodyState::kRead : BodyState::kFailed;
  if (too_large) return finish(Fail("multipart: message too large", ErrorKind::TooLarge));
  if (!ok) return finish(Fail("multipart: malformed body", ErrorKind::Parse));
  return finish(Ok());
}

Status Request::ParseForm() {
  // A bad query fails before the body is touched.
  if (query_.error) return Fail(*query_.error);
  if (MediaType() == "application/x-www-form-urlencoded") return ReadUrlEncodedBody();
  return Ok();
}

Status Request::ParseMultipartForm(const MultipartLimits& limits) { return ReadMultipartBody(limits); }

std::string Request::FormValue(std::string_view name) {
  if (!body_result_ && body_state_ == BodyState::kUnread) {
    std::string media = MediaType();
    if (media == "application/x-www-form-urlencoded") {
      (void)ReadUrlEncodedBody();
    } else if (media == "multipart/form-data") {
      (void)ReadMultipartBody(kDefaultMultipartLimits);
    }
  }
  // Has, not an empty check: a field sent empty in the body still hides the query's value.
  if (body_values_.Has(name)) return body_values_.Get(name);
  return query_.values.Get(name);
}

const UploadedFile* Request::File(std::string_view field) const {
  for (const auto& file : files_) {
    if (file.field == field) return &file;
  }
  return nullptr;
}

bool Request::BodyLeftUnread() const {
  // A failed read counts too, since its leftover bytes could be taken for the next request.
  return body_state_ == BodyState::kUnread || body_state_ == BodyState::kFailed;
}

}  // namespace orvane::web
