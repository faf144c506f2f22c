#include "platform/peer_owner.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace orvane::platform::peer_owner_internal {

namespace {

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\n') ++end;
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::optional<uint32_t> parseHex(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

// "0100007F:1F6F" (IPv4) or 32 hexadecimal digits and a port (IPv6). The kernel prints
// each 32-bit word of the address as a number in the machine's byte order, so copying
// the number back into memory restores the address bytes.
std::optional<Endpoint> parseProcEndpoint(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view address = text.substr(0, colon);
  auto port = parseHex(text.substr(colon + 1));
  if (!port || *port > 0xFFFF || (address.size() != 8 && address.size() != 32)) return std::nullopt;
  Endpoint endpoint;
  endpoint.v6 = address.size() == 32;
  endpoint.port = static_cast<uint16_t>(*port);
  for (size_t word = 0; word * 8 < address.size(); ++word) {
    auto value = parseHex(address.substr(word * 8, 8));
    if (!value) return std::nullopt;
    uint32_t native = *value;
    std::memcpy(endpoint.address.data() + word * 4, &native, 4);
  }
  return endpoint;
}

}  // namespace

bool Endpoint::IsV4Mapped() const {
  if (!v6) return false;
  for (size_t i = 0; i < 10; ++i) {
    if (address[i] != 0) return false;
  }
  return address[10] == 0xFF && address[11] == 0xFF;
}

Endpoint Endpoint::Unmapped() const {
  if (!IsV4Mapped()) return *this;
  Endpoint v4;
  v4.port = port;
  std::memcpy(v4.address.data(), address.data() + 12, 4);
  return v4;
}

std::string Endpoint::Text() const {
  char text[64];
  if (!v6) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", address[0], address[1], address[2], address[3], port);
    return text;
  }
  std::string out = "[";
  for (size_t i = 0; i < 16; i += 2) {
    if (i > 0) out += ':';
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(address[i] << 8 | address[i + 1]));
    out += text;
  }
  return out + "]:" + std::to_string(port);
}

Error NoLocalSocket(const Connection& conn) {
  return Error("no local socket is the other end of " + conn.local.Text() + " <- " + conn.remote.Text(),
               ErrorKind::NotFound);
}

std::optional<uint32_t> ProcNetTcpOwner(std::string_view line, const Endpoint& peer, const Endpoint& server) {
  // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ..."
  std::vector<std::string_view> f = fields(line);
  if (f.size() < 8) return std::nullopt;
  auto local = parseProcEndpoint(f[1]);
  auto remote = parseProcEndpoint(f[2]);
  if (!local || !remote || *local != peer || *remote != server) return std::nullopt;
  uint32_t uid = 0;
  for (char c : f[7]) {
    if (c < '0' || c > '9') return std::nullopt;
    uid = uid * 10 + static_cast<uint32_t>(c - '0');
  }
  return uid;
}

}  // namespace orvane::platform::peer_owner_internal
