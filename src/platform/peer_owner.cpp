/*
 * Holds the parts of the peer lookup that need no system call: converting and printing endpoints,
 * and matching one line of the kernel's TCP table. procNetTcpOwner splits the line, parses both
 * addresses, compares them with the wanted pair and then reads the uid. The comparison covers the
 * address family and all 16 address bytes, so an IPv4 endpoint and its mapped IPv6 form are
 * unequal until mapped() or unmapped() brings them to one form.
 */
#include "platform/peer_owner.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace orvane::platform::internal {

namespace {

// The pieces are views into line and are valid as long as its characters are. Runs of blanks
// produce no empty pieces.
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

// The whole of text as an unsigned number in the given base: digits only, no sign.
std::optional<uint32_t> parseNumber(std::string_view text, int base) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, base);
  // Text that is empty, signed or too big for 32 bits sets error; trailing characters, as in
  // "12x", leave stop short of the end.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// One to eight hexadecimal digits.
std::optional<uint32_t> parseHex(std::string_view text) {
  if (text.size() > 8) return std::nullopt;
  return parseNumber(text, 16);
}

// "0100007F:1F6F" (IPv4) or 32 hexadecimal digits and a port (IPv6). The kernel prints
// each 32-bit word of the address as a number in the machine's byte order, so copying
// the number back into memory restores the address bytes.
std::optional<endpoint> parseProcEndpoint(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view address = text.substr(0, colon);
  auto port = parseHex(text.substr(colon + 1));
  // parseHex lets up to eight digits through, so the port needs its own range check. The two
  // permitted lengths make the loop below read whole words: one for IPv4, four for IPv6.
  if (!port || *port > 0xFFFF || (address.size() != 8 && address.size() != 32)) return std::nullopt;
  endpoint parsed;
  parsed.v6 = address.size() == 32;
  parsed.port = static_cast<uint16_t>(*port);
  for (size_t word = 0; word * 8 < address.size(); ++word) {
    auto value = parseHex(address.substr(word * 8, 8));
    if (!value) return std::nullopt;
    uint32_t native = *value;
    // On a little-endian machine "0100007F" is the number 0x0100007F, stored as 7F 00 00 01, which
    // is 127.0.0.1. The port is an ordinary number and needs no such step: 1F6F is 8047.
    std::memcpy(parsed.address.data() + word * 4, &native, 4);
  }
  return parsed;
}

}  // namespace

bool endpoint::isV4Mapped() const {
  if (!v6) return false;
  for (size_t i = 0; i < 10; ++i) {
    if (address[i] != 0) return false;
  }
  return address[10] == 0xFF && address[11] == 0xFF;
}

endpoint endpoint::unmapped() const {
  if (!isV4Mapped()) return *this;
  // Starting from a fresh endpoint leaves the 12 unused bytes zero, as operator== needs.
  endpoint v4;
  v4.port = port;
  std::memcpy(v4.address.data(), address.data() + 12, 4);
  return v4;
}

endpoint endpoint::mapped() const {
  if (v6) return *this;
  endpoint m;
  m.v6 = true;
  m.address[10] = 0xFF;
  m.address[11] = 0xFF;
  std::memcpy(m.address.data() + 12, address.data(), 4);
  m.port = port;
  return m;
}

std::string endpoint::text() const {
  char text[64];
  if (!v6) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", address[0], address[1], address[2], address[3], port);
    return text;
  }
  std::string out = "[";
  for (size_t i = 0; i < 16; i += 2) {
    if (i > 0) out += ':';
    // Two bytes form one group, high byte first and without leading zeros. Groups of zero are
    // written out, so the loopback address reads 0:0:0:0:0:0:0:1.
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(address[i] << 8 | address[i + 1]));
    out += text;
  }
  return out + "]:" + std::to_string(port);
}

endpoint endpointOf(bool v6, const void* address, uint16_t port) {
  endpoint result;
  result.v6 = v6;
  std::memcpy(result.address.data(), address, v6 ? 16 : 4);
  result.port = port;
  return result;
}

Error noLocalSocket(const connection& conn, ErrorKind kind) {
  return Error("no local socket is the other end of " + conn.local.text() + " <- " + conn.remote.text(),
               kind);
}

std::optional<uint32_t> procNetTcpOwner(std::string_view line, const endpoint& peer, const endpoint& server) {
  // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ..."
  std::vector<std::string_view> f = fields(line);
  // The uid is the eighth piece, index 7, because tx_queue:rx_queue and tr:tm->when are joined by
  // colons and count as one each.
  if (f.size() < 8) return std::nullopt;
  auto local = parseProcEndpoint(f[1]);
  auto remote = parseProcEndpoint(f[2]);
  // The heading drops out here, since its column names contain no colon. So does the server's own
  // socket for this connection, which lists the two ends the other way round.
  if (!local || !remote || *local != peer || *remote != server) return std::nullopt;
  return parseNumber(f[7], 10);
}

}  // namespace orvane::platform::internal
