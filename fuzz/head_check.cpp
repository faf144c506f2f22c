// The strict head check in front of the HTTP parser. An accepted head must be read by
// the parser behind it exactly as the check read it: the same body framing (length or
// chunked, never both), so no request can be smuggled past the check.
#include <boost/beast/http.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "check.h"
#include "http/head_check.h"

namespace bhttp = boost::beast::http;

namespace {

// The framing the head declares, read line by line as the check reads it.
struct Framing {
  std::optional<unsigned long long> length;
  bool chunked = false;
};

Framing DeclaredFraming(std::string_view block) {
  Framing framing;
  block.remove_suffix(4);
  size_t end = block.find("\r\n");
  block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
  for (std::string_view line : orvane::Split(block, "\r\n")) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = orvane::AsciiLower(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (name == "content-length") framing.length = std::stoull(std::string(value));
    if (name == "transfer-encoding") framing.chunked = true;
  }
  return framing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  std::string_view block = fuzz::AsText(data, size);
  http::HeadRefusal refusal = http::CheckRequestHead(block);
  if (refusal.Refused()) {
    FUZZ_CHECK(refusal.status == 400 || refusal.status == 501 || refusal.status == 505, "unexpected status");
    FUZZ_CHECK(!refusal.reason.empty(), "refusal without a reason");
    return 0;
  }
  FUZZ_CHECK(block.ends_with("\r\n\r\n"), "a head without its blank line accepted");
  FUZZ_CHECK(block.find("\r\n\r\n") == block.size() - 4, "a blank line inside an accepted head");
  Framing declared = DeclaredFraming(block);
  FUZZ_CHECK(!(declared.length && declared.chunked), "length and chunked together accepted");

  bhttp::request_parser<bhttp::empty_body> parser;
  parser.eager(false);
  parser.header_limit(static_cast<uint32_t>(block.size() + 1));
  parser.body_limit(boost::none);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(block.data(), block.size()), ec);
  if (ec == bhttp::error::need_more) ec = {};
  if (ec || !parser.is_header_done()) return 0;  // the server refuses it with 400 as well
  FUZZ_CHECK(parser.chunked() == declared.chunked, "the parser reads another body framing (chunked)");
  auto length = parser.content_length();
  FUZZ_CHECK(length.has_value() == declared.length.has_value(),
             "the parser reads another body framing (length)");
  if (length) FUZZ_CHECK(*length == *declared.length, "the parser reads another length");
  return 0;
}
