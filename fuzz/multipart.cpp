// multipart/form-data bodies: a parsed form never holds more than the body's bytes,
// keeps each file within its limit and the plain fields within theirs.
#include <string>
#include <string_view>

#include "check.h"
#include "http/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  std::string_view input = fuzz::AsText(data, size);
  // The first line is the Content-Type header value, the rest is the body; most seeds
  // use the boundary "b".
  size_t nl = input.find('\n');
  std::string_view content_type = nl == std::string_view::npos ? input : input.substr(0, nl);
  std::string_view body = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  const http::MultipartLimits limits{4096, 256, 64};

  auto form = http::ParseMultipart(content_type, body, limits);
  if (!form) {
    FUZZ_CHECK(!form.error().Message().empty(), "failure without a message");
    return 0;
  }
  FUZZ_CHECK(body.size() <= limits.max_body_bytes, "a body over the limit accepted");
  size_t held = 0, field_bytes = 0;
  for (const auto& [name, value] : form->fields.Pairs()) {
    held += name.size() + value.size();
    field_bytes += value.size();
  }
  FUZZ_CHECK(field_bytes <= limits.max_field_bytes, "plain fields over their limit");
  for (const http::UploadedFile& file : form->files) {
    held += file.field.size() + file.filename.size() + file.content_type.size() + file.data.size();
    FUZZ_CHECK(file.data.size() <= limits.max_file_bytes, "a file over its limit");
    FUZZ_CHECK(!file.truncated || file.data.size() == limits.max_file_bytes, "truncated but not full");
  }
  FUZZ_CHECK(held <= body.size(), "the form holds more than the body's bytes");
  return 0;
}
