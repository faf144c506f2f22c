// Ports named in compose files, .env and README.md: each a number from 1 to 65535 that
// the text writes in decimal, each once.
#include <set>
#include <string>
#include <string_view>

#include "check.h"
#include "project/signal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  std::string_view text = fuzz::AsText(data, size);
  std::set<int> ports;
  project::internal::collectPortsFromText(text, ports);
  for (int port : ports) {
    FUZZ_CHECK(port >= 1 && port <= 65535, "port out of range");
    FUZZ_CHECK(text.find(std::to_string(port)) != std::string_view::npos, "port the text does not name");
  }
  // Reading the same text again adds nothing.
  std::set<int> again = ports;
  project::internal::collectPortsFromText(text, again);
  FUZZ_CHECK(again == ports, "a second reading found other ports");
  return 0;
}
