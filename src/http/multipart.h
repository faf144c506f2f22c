// Reading a multipart/form-data body that has already arrived whole (within its
// route's limit): the plain fields and the uploaded files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/url.h"

namespace orvane::http {

// How much of a multipart body is kept.
struct MultipartLimits {
  size_t max_body_bytes;   // a larger body is refused ("multipart: message too large")
  size_t max_field_bytes;  // total size of the plain fields
  size_t max_file_bytes;   // each file keeps at most this many bytes; `truncated` marks the rest
};

struct UploadedFile {
  std::string field;
  std::string filename;
  std::string content_type;
  std::string data;        // at most max_file_bytes
  bool truncated = false;  // the file was longer than what data holds
};

struct MultipartForm {
  Values fields;
  std::vector<UploadedFile> files;
};

// The boundary of a "multipart/form-data; boundary=..." content type, or "" when the
// type is another or names no boundary.
std::string MultipartBoundary(std::string_view content_type);

// Splits body into its parts. Fails with "request Content-Type isn't
// multipart/form-data", "multipart: message too large" or "multipart: malformed body".
[[nodiscard]] Result<MultipartForm> ParseMultipart(std::string_view content_type, std::string_view body,
                                                   const MultipartLimits& limits);

}  // namespace orvane::http
