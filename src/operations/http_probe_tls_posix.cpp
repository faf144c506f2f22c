// The https probe on Linux: OpenSSL through Boost.Asio's ssl stream, the library the
// transport already stands on. The roots are the system's default verify paths (which
// honour SSL_CERT_FILE and SSL_CERT_DIR, as every OpenSSL program does), and the host is
// checked by OpenSSL during the handshake: names against the certificate's DNS names,
// the address literals 127.0.0.1 and ::1 against its IP addresses.
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <vector>

#include "operations/http_probe_tls.h"
#include "operations/ports.h"

namespace orvane::operations::internal {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// How often a wait looks at the caller's context.
constexpr std::chrono::milliseconds kContextPoll{50};

// Runs one asynchronous step that start begins, until its handler has run, the deadline
// passes or ctx ends. On the last two the socket is closed, which aborts the step, and
// the aborted handler is run before returning. Returns the step's error and, for reads
// and writes, the bytes moved.
template <class Start>
std::pair<bool, size_t> runStep(asio::io_context& io, tcp::socket& socket, probeClock::time_point deadline,
                                const Context& ctx, Start start) {
  bool done = false;
  error_code result;
  size_t moved = 0;
  start([&](error_code ec, auto... rest) {
    done = true;
    result = ec;
    if constexpr (sizeof...(rest) == 1) {
      if constexpr (std::is_convertible_v<decltype((rest, ...)), size_t>) moved = (rest, ...);
    }
  });
  io.restart();
  while (!done) {
    const auto now = probeClock::now();
    if (now >= deadline || ctx.Done()) {
      error_code ignored;
      socket.close(ignored);
      io.restart();
      io.run();
      return {false, 0};
    }
    io.run_one_for(std::min<probeClock::duration>(kContextPoll, deadline - now));
  }
  return {!result, moved};
}

// The addresses a loopback URL's host names: "localhost" is tried on IPv4 first, then
// IPv6, as a resolver listing both would.
std::vector<tcp::endpoint> endpointsOf(const std::string& host, int port) {
  const auto port_number = static_cast<unsigned short>(port);
  const tcp::endpoint v4(asio::ip::address_v4::loopback(), port_number);
  const tcp::endpoint v6(asio::ip::address_v6::loopback(), port_number);
  if (host == "::1") return {v6};
  if (host == "localhost") return {v4, v6};
  return {v4};
}

// Asks OpenSSL to check the certificate against host during the handshake, and names
// the host in the handshake (SNI) when it is a name: a literal address is not sent,
// as the TLS rules say.
bool expectHost(SSL* ssl, const std::string& host) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (host == "127.0.0.1" || host == "::1") return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set1_host(ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
}

}  // namespace

std::optional<std::string> getHeadOverTLS(const Context& ctx, const parsedURL& url, int port,
                                          std::string_view target, probeClock::time_point deadline) {
  asio::ssl::context tls(asio::ssl::context::tls_client);
  error_code ec;
  tls.set_default_verify_paths(ec);
  if (ec) return std::nullopt;
  tls.set_verify_mode(asio::ssl::verify_peer, ec);
  if (ec) return std::nullopt;
  SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);

  asio::io_context io(1);
  asio::ssl::stream<tcp::socket> stream(io, tls);
  if (!expectHost(stream.native_handle(), url.host)) return std::nullopt;
  tcp::socket& socket = stream.next_layer();

  const std::vector<tcp::endpoint> endpoints = endpointsOf(url.host, port);
  if (!runStep(io, socket, deadline, ctx, [&](auto handler) {
         asio::async_connect(socket, endpoints, handler);
       }).first) {
    return std::nullopt;
  }
  if (!runStep(io, socket, deadline, ctx, [&](auto handler) {
         stream.async_handshake(asio::ssl::stream_base::client, handler);
       }).first) {
    return std::nullopt;  // refused certificate, wrong host, or no TLS at all
  }

  const std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: " + url.authority +
                              "\r\nUser-Agent: orvane-probe\r\nAccept: */*\r\n" + std::string(kProbeHeader) +
                              ": 1\r\nConnection: close\r\n\r\n";
  if (!runStep(io, socket, deadline, ctx, [&](auto handler) {
         asio::async_write(stream, asio::buffer(request), handler);
       }).first) {
    return std::nullopt;
  }

  std::string buffer;
  for (;;) {
    while (std::optional<std::string> block = takeHeadBlock(buffer)) {
      if (!isInterimHead(*block)) return block;
    }
    if (buffer.size() > kMaxHeadBytes) return std::nullopt;
    char chunk[4096];
    const auto [ok, got] = runStep(io, socket, deadline, ctx, [&](auto handler) {
      stream.async_read_some(asio::buffer(chunk, sizeof chunk), handler);
    });
    if (!ok || got == 0) return std::nullopt;
    buffer.append(chunk, got);
  }
}

}  // namespace orvane::operations::internal
