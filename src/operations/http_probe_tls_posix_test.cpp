// https health probes against a real TLS server on a loopback port, with certificates
// from a test CA that each test makes. The CA is trusted only through SSL_CERT_FILE in
// this test's own environment, as a developer's locally trusted CA would be through the
// system's store.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_listener.h"
#include "operations/http_probe.h"
#include "operations/ports.h"
#include "temp_dir.h"

namespace orvane::operations {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using testing::Answer;
using testing::LoopbackListener;
using testing::TempDir;

// A key and its certificate, as PEM texts.
struct credentials {
  // Shared ownership lets a credentials value be copied, as into a Case row, with the copies
  // referring to one key and one certificate. These handles sign further certificates; the PEM
  // texts are what a server or a CA file loads.
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> cert;
  std::string key_pem;
  std::string cert_pem;
};

// Runs one of OpenSSL's PEM writers against a memory BIO. The data pointer refers to the BIO's own
// buffer, so the text is copied into the returned string before the BIO is freed.
std::string pemOf(int (*write)(BIO*, void*), void* object) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  write(bio.get(), object);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// Builds the extension from OpenSSL's textual configuration syntax and appends it to cert. It
// returns void because ASSERT_NE needs that; a failed assertion leaves only this helper, not the
// calling test.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX v3;
  X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
  ASSERT_NE(ext, nullptr) << value;
  // X509_add_ext stores a copy, so ext still belongs to this function and is freed below.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// What a certificate says about itself.
struct certFields {
  std::string common_name;
  std::string subject_alt_names;  // "DNS:localhost,IP:127.0.0.1"; empty for a CA
  // Both limits are offsets in seconds from the moment the certificate is made. The defaults make
  // it valid since an hour ago and for another day; an end of -60 makes one that expired a minute
  // ago.
  long valid_from_seconds = -3600;
  long valid_until_seconds = 24 * 3600;
};

certFields caFields(const std::string& name) { return certFields{name, "", -3600, 24 * 3600}; }

// A certificate with fields, signed by issuer (self-signed as a CA when issuer is null).
credentials makeCert(const certFields& fields, const credentials* issuer) {
  // Counts across all calls in the process, so no two certificates made here share a serial
  // number, whichever issuer signs them.
  static long serial = 1;
  credentials out;
  out.key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
  out.cert.reset(X509_new(), X509_free);
  X509* cert = out.cert.get();
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), fields.valid_from_seconds);
  X509_gmtime_adj(X509_getm_notAfter(cert), fields.valid_until_seconds);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(fields.common_name.c_str()), -1, -1, 0);
  // A self-signed certificate names itself as issuer, so its own subject is used when there is no
  // issuer.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->cert.get()) : name);
  // The key has to be in place before the subject key identifier is added below, because "hash" is
  // computed from it.
  X509_set_pubkey(cert, out.key.get());
  X509* signer = issuer ? issuer->cert.get() : cert;
  if (issuer) {
    addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert, signer, NID_subject_alt_name, fields.subject_alt_names.c_str());
  } else {
    // Both extensions mark the certificate as one that may sign others. This branch ignores
    // subject_alt_names, so a self-signed certificate from here carries no host names or
    // addresses.
    addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  addExtension(cert, signer, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers every field and extension set above; a later
  // change would invalidate it.
  X509_sign(cert, issuer ? issuer->key.get() : out.key.get(), EVP_sha256());
  out.cert_pem = pemOf(reinterpret_cast<int (*)(BIO*, void*)>(PEM_write_bio_X509), cert);
  // The lambda adapts the key writer, which takes more arguments, to the shape pemOf expects. With
  // a null cipher the key is written unencrypted, so TlsListener can load it without a password.
  out.key_pem = pemOf(
      [](BIO* bio, void* key) {
        return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(key), nullptr, nullptr, 0, nullptr,
                                        nullptr);
      },
      out.key.get());
  return out;
}

// An HTTPS server on 127.0.0.1 that answers every request with what its handler returns,
// and records the heads of the requests it received.
class TlsListener {
 public:
  // Port 0 lets the system pick a free port, and the acceptor is listening once constructed, so a
  // probe may connect as soon as this returns. The first accept is queued before the thread
  // starts; without pending work io_.run() would return at once.
  TlsListener(const credentials& server, LoopbackListener::Handler handler)
      : tls_(asio::ssl::context::tls_server),
        acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
        handler_(std::move(handler)) {
    tls_.use_certificate_chain(asio::buffer(server.cert_pem));
    tls_.use_private_key(asio::buffer(server.key_pem), asio::ssl::context::pem);
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  // stop() makes run() return although an accept is still pending. The join must finish before any
  // member is destroyed, since the handlers on that thread use them.
  ~TlsListener() {
    io_.stop();
    thread_.join();
  }

  int port() const { return acceptor_.local_endpoint().port(); }
  // The host changes only the URL's text, and with it the name the probe checks; the listener
  // itself is always on 127.0.0.1.
  std::string url(const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(port());
  }
  // Returns a copy taken under the lock, because the server thread may be adding to the list
  // meanwhile.
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  using stream = asio::ssl::stream<tcp::socket>;

  // Each accepted connection queues the next accept without waiting for its handshake, so a
  // stalled client does not hold up others. An accept error ends the chain.
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto conn = std::make_shared<stream>(std::move(socket), tls_);
      conn->async_handshake(asio::ssl::stream_base::server, [this, conn](boost::system::error_code ec) {
        // After a failed handshake nothing keeps conn alive, so the connection closes with no
        // request recorded. The tests of refused certificates rely on that empty list.
        if (!ec) read(conn);
      });
      accept();
    });
  }

  // The handler holds both conn and buffer, since the read refers to them after this function has
  // returned.
  void read(const std::shared_ptr<stream>& conn) {
    auto buffer = std::make_shared<std::string>();
    asio::async_read_until(
        *conn, asio::dynamic_buffer(*buffer), "\r\n\r\n",
        [this, conn, buffer](boost::system::error_code ec, size_t size) {
          if (ec) return;
          // size counts up to and including the blank line; the buffer may already hold bytes
          // beyond it.
          const std::string head = buffer->substr(0, size);
          {
            std::lock_guard<std::mutex> lock(mu_);
            // Recorded before the reply is made, so a test whose probe has been answered is sure
            // to find its request in the list.
            requests_.push_back(head);
          }
          // The handler is given only the request line, such as "GET /health HTTP/1.1", and runs
          // on the server thread outside the lock. Only the head of its Answer is sent.
          auto reply = std::make_shared<std::string>(handler_(head.substr(0, head.find("\r\n"))).head);
          // Capturing reply keeps its bytes alive until the write has finished.
          asio::async_write(*conn, asio::buffer(*reply), [conn, reply](boost::system::error_code, size_t) {
            boost::system::error_code ignored;
            conn->lowest_layer().close(ignored);
          });
        });
  }

  // Declared first because the acceptor is built on it, and therefore destroyed after the
  // acceptor.
  asio::io_context io_;
  asio::ssl::context tls_;
  tcp::acceptor acceptor_;
  LoopbackListener::Handler handler_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;  // guarded by mu_
};

LoopbackListener::Handler always(std::string status) {
  return [status](const std::string&) { return Answer(status); };
}

class HttpsProbeTest : public ::testing::Test {
 protected:
  // The variables must be set before a probe starts: getHeadOverTLS loads the default verify paths
  // anew on each call, so every test's own CA takes effect.
  void SetUp() override {
    ca_ = makeCert(caFields("orvane test CA"), nullptr);
    const std::string ca_file = dir_.WriteFile("ca.pem", ca_.cert_pem);
    // Only the test CA is trusted: no folder of system roots either.
    setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
    setenv("SSL_CERT_DIR", dir_.MakeDir("no-roots").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
  }

  // Signs with this test's CA, so whether the probe accepts the result depends on alt_names and
  // until alone.
  credentials Leaf(const std::string& alt_names, long until = 24 * 3600) {
    return makeCert(certFields{"service", alt_names, -3600, until}, &ca_);
  }

  static std::optional<internal::httpAnswer> Probe(const std::string& url) {
    return internal::probeHTTP(Context::Background(), url, kHTTPProbeLimit);
  }

  TempDir dir_;
  credentials ca_;
};

TEST_F(HttpsProbeTest, TrustedCertificateForTheHostIsHealthyWithTheStatusLine) {
  TlsListener service(Leaf("DNS:localhost,IP:127.0.0.1"), always("200 OK"));
  // The address is matched against the certificate's IP entry and the names against its DNS entry,
  // where case does not count. One certificate therefore serves all three.
  for (const std::string host : {"127.0.0.1", "localhost", "LOCALHOST"}) {
    const auto answer = Probe(service.url(host) + "/health");
    ASSERT_TRUE(answer.has_value()) << host;
    EXPECT_EQ(answer->code, 200);
    EXPECT_EQ(answer->status, "200 OK");
  }
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /health HTTP/1.1");
  EXPECT_NE(requests[0].find("\r\nX-Orvane-Probe: 1\r\n"), std::string::npos) << requests[0];

  // Through the collector: a declared https service is a healthy row with the line.
  TempDir projects;
  project::Project p;
  p.ID = "id";
  p.Name = "tls";
  p.Path = projects.MakeDir("tls");
  projects.WriteFile("tls/.orvane/project.yaml",
                     "services:\n  - name: web\n    port: " + std::to_string(service.port()) +
                         "\n    url: \"" + service.url() + "/\"\n    health_path: \"/ready\"\n");
  // The declared url ends in "/" and the health path is separate; the expected row keeps the url
  // as declared, without "/ready".
  const auto rows = CollectPorts(Context::Background(), {p});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0],
            (PortStatus{"id", "tls", "web", service.port(), service.url() + "/", true, true, "200 OK"}));
}

TEST_F(HttpsProbeTest, StatusesOverTLSAreJudgedAsOverHTTP) {
  TlsListener service(Leaf("IP:127.0.0.1"), always("404 Not Found"));
  // An error status is still an answer: nullopt is kept for probes that got none.
  const auto answer = Probe(service.url());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->code, 404);
  EXPECT_EQ(answer->status, "404 Not Found");
}

// A certificate the system would not accept gives no answer, and no request is sent
// over the connection.
TEST_F(HttpsProbeTest, CertificatesTheSystemRefusesGiveNoAnswer) {
  // Made just like the trusted CA but never written to the file SSL_CERT_FILE names, so its
  // signature leads to no trusted root.
  const credentials other_ca = makeCert(caFields("someone else's CA"), nullptr);
  struct Case {
    std::string what;
    credentials server;
  };
  const Case cases[] = {
      {"signed by an untrusted CA",
       makeCert(certFields{"service", "DNS:localhost,IP:127.0.0.1", -3600, 24 * 3600}, &other_ca)},
      {"self-signed", makeCert(caFields("localhost"), nullptr)},
      {"expired", Leaf("DNS:localhost,IP:127.0.0.1", -60)},
      {"not yet valid", makeCert(certFields{"service", "DNS:localhost,IP:127.0.0.1", 3600, 7200}, &ca_)},
      {"for another host", Leaf("DNS:other.test,IP:127.0.0.2")},
      {"for a name, asked by address", Leaf("DNS:localhost")},
  };
  // A listener's certificate is fixed when it is constructed, so each case needs its own.
  for (const Case& c : cases) {
    TlsListener service(c.server, always("200 OK"));
    EXPECT_EQ(Probe(service.url()), std::nullopt) << c.what;
    // The client checks the certificate during the handshake, before it writes the GET, so a
    // refusal leaves the server with no request.
    EXPECT_TRUE(service.requests().empty()) << c.what;
  }
  // ... and the same host name the certificate lacks, asked by name.
  TlsListener by_address(Leaf("IP:127.0.0.1"), always("200 OK"));
  EXPECT_EQ(Probe(by_address.url("localhost")), std::nullopt);
  EXPECT_TRUE(by_address.requests().empty());
}

TEST_F(HttpsProbeTest, RedirectsFromHTTPSStayOnLoopback) {
  // The two targets are declared before service because its handler refers to them from the server
  // thread; they must outlive it.
  LoopbackListener plain(always("200 OK"));
  // This certificate holds only the DNS name, so the redirect below has to use "localhost"; by
  // address the handshake would fail.
  TlsListener tls_target(Leaf("DNS:localhost"), always("202 Accepted"));
  TlsListener service(Leaf("IP:127.0.0.1"), [&](const std::string& line) {
    if (line == "GET /to-plain HTTP/1.1") return Answer("302 Found", "Location: " + plain.url() + "/ok\r\n");
    if (line == "GET /to-tls HTTP/1.1") {
      return Answer("307 Temporary Redirect", "Location: " + tls_target.url("localhost") + "/ok\r\n");
    }
    // 192.0.2.1 is reserved for documentation: nothing must ever try to reach it.
    return Answer("302 Found", "Location: https://192.0.2.1:" + std::to_string(plain.port()) + "/\r\n");
  });

  const auto to_plain = Probe(service.url() + "/to-plain");
  ASSERT_TRUE(to_plain.has_value());
  EXPECT_EQ(to_plain->status, "200 OK");
  const auto to_tls = Probe(service.url() + "/to-tls");
  ASSERT_TRUE(to_tls.has_value());
  EXPECT_EQ(to_tls->status, "202 Accepted");
  // The refused redirect yields no answer at all, not the 302 that carried it.
  EXPECT_EQ(Probe(service.url() + "/away"), std::nullopt);

  // The redirect of "/away" names this listener's port, so a probe that kept the port but went to
  // loopback would show up here as a second request.
  EXPECT_EQ(plain.requests(), std::vector<std::string>{"GET /ok HTTP/1.1"});
  EXPECT_EQ(tls_target.requests().size(), 1u);
}

TEST_F(HttpsProbeTest, ServicesThatDoNotSpeakTLSGiveNoAnswer) {
  LoopbackListener plain(always("200 OK"));
  LoopbackListener silent([](const std::string&) { return Answer("200 OK", "", 10s); });
  EXPECT_EQ(Probe("https://127.0.0.1:" + std::to_string(plain.port()) + "/"), std::nullopt);
  // A listener that never answers the handshake costs the limit, not its 10 seconds.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Probe("https://127.0.0.1:" + std::to_string(silent.port()) + "/"), std::nullopt);
  // The bound lies well below the listener's 10 seconds, so passing it shows that the deadline
  // ended the handshake.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(HttpsProbeTest, AnEndedContextEndsTheRequest) {
  TlsListener service(Leaf("IP:127.0.0.1"), always("200 OK"));
  const Context ctx = Context::Background().WithCancel();
  // Ended before the probe begins: runStep looks at the context before its first wait, so not even
  // one poll interval is spent.
  ctx.Cancel();
  EXPECT_EQ(internal::probeHTTP(ctx, service.url(), kHTTPProbeLimit), std::nullopt);
}

}  // namespace
}  // namespace orvane::operations
