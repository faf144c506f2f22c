// The project manifest ".orvane/project.yaml": any text decodes or leaves the record
// untouched (nothing of a partly decoded file survives), and decoding is a function of
// the text.
#include <string_view>

#include "check.h"
#include "operations/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane::operations;
  std::string_view text = orvane::fuzz::AsText(data, size);
  const Manifest marker{"marker", "p", {"d"}, {{"a", "go-test"}}, {{"s", 1, "u", "h"}}};
  Manifest out = marker;
  if (!internal::decodeManifest(text, out)) {
    FUZZ_CHECK(out == marker, "a failed decoding changed the record");
    return 0;
  }
  Manifest again;
  FUZZ_CHECK(internal::decodeManifest(text, again), "a second decoding failed");
  FUZZ_CHECK(again == out, "two decodings differ");
  return 0;
}
