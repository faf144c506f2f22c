// The https probe of the Windows build (WinHTTP) against a real TLS server whose
// self-signed certificate Windows does not trust: ctest starts `openssl s_server` on the
// Linux side before this program runs under Wine (http_probe_tls_test_server.sh) and
// names the file holding its port in ORVANE_TEST_TLS_SERVER. The server answers every
// request "200 ok", so only the certificate check stands between the probe and a
// healthy row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "operations/http_probe.h"
#include "operations/ports.h"

namespace orvane::operations {
namespace {

int tlsServerPort() {
  const char* file = std::getenv("ORVANE_TEST_TLS_SERVER");
  if (file == nullptr) return 0;
  // The file is named by its Linux path; Wine shows the Linux root as drive Z:.
  std::ifstream in(std::string("Z:") + file);
  int port = 0;
  in >> port;
  return port;
}

TEST(HttpsProbeWinTest, ACertificateTheSystemDoesNotTrustGivesNoAnswer) {
  const int port = tlsServerPort();
  if (port == 0) GTEST_SKIP() << "no TLS test server (ORVANE_TEST_TLS_SERVER) in this run";
  ASSERT_TRUE(internal::probeTCP(port, kTCPProbeLimit)) << "the TLS test server does not listen on " << port;
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    EXPECT_EQ(
        internal::probeHTTP(Context::Background(), "https://" + host + ":" + std::to_string(port) + "/health",
                            kHTTPProbeLimit),
        std::nullopt)
        << host;
  }
}

}  // namespace
}  // namespace orvane::operations
