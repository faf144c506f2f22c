// Winsock before windows.h, which would otherwise pull in the old winsock.h; the IP
// helper API after both.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/peer_owner.h"
#include "platform/win_util.h"

namespace orvane::platform {

namespace {

using internal::connection;
using internal::endpoint;

endpoint fromSockaddr(const sockaddr_storage& storage) {
  if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    return internal::endpointOf(true, &in6.sin6_addr, ntohs(in6.sin6_port));
  }
  const auto& in4 = reinterpret_cast<const sockaddr_in&>(storage);
  return internal::endpointOf(false, &in4.sin_addr, ntohs(in4.sin_port));
}

Result<connection> ends(SOCKET s) {
  sockaddr_storage local{};
  sockaddr_storage remote{};
  int local_size = sizeof local;
  int remote_size = sizeof remote;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) {
    return Fail("getsockname: " + win::SystemMessage(static_cast<DWORD>(WSAGetLastError())), ErrorKind::Io);
  }
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&remote), &remote_size) != 0) {
    return Fail("getpeername: " + win::SystemMessage(static_cast<DWORD>(WSAGetLastError())), ErrorKind::Io);
  }
  if ((local.ss_family != AF_INET && local.ss_family != AF_INET6) || local.ss_family != remote.ss_family) {
    return Fail("not a TCP connection over IP", ErrorKind::Invalid);
  }
  connection conn{fromSockaddr(local).unmapped(), fromSockaddr(remote).unmapped()};
  return conn;
}

// The TCP table of one address family with the owning process of every connection.
Result<std::vector<char>> tcpTable(ULONG family) {
  std::vector<char> table;
  DWORD size = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD status = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family,
                                       TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (status == NO_ERROR && !table.empty()) return table;
    if (status != ERROR_INSUFFICIENT_BUFFER && status != NO_ERROR) {
      return Fail("GetExtendedTcpTable: " + win::SystemMessage(status), ErrorKind::Io);
    }
    table.resize(size + 4096);  // the table may grow before the next call
    size = static_cast<DWORD>(table.size());
  }
  return Fail("GetExtendedTcpTable: the table keeps growing", ErrorKind::Io);
}

uint16_t tablePort(DWORD port) { return ntohs(static_cast<u_short>(port & 0xFFFF)); }

// The address fields of a row of the IPv4 or the IPv6 table.
const void* localAddress(const MIB_TCPROW_OWNER_PID& row) { return &row.dwLocalAddr; }
const void* remoteAddress(const MIB_TCPROW_OWNER_PID& row) { return &row.dwRemoteAddr; }
const void* localAddress(const MIB_TCP6ROW_OWNER_PID& row) { return row.ucLocalAddr; }
const void* remoteAddress(const MIB_TCP6ROW_OWNER_PID& row) { return row.ucRemoteAddr; }

// The process whose socket has the client's end as its local end and ours as remote,
// in the table of one address family (Table: MIB_TCPTABLE_OWNER_PID or
// MIB_TCP6TABLE_OWNER_PID). A connection the table does not list is Unavailable: the
// table may trail a connection that was just made.
template <typename Table>
Result<DWORD> ownerPidIn(ULONG family, const connection& conn) {
  auto table = TRY(tcpTable(family));
  const auto* rows = reinterpret_cast<const Table*>(table.data());
  const size_t address_size = conn.remote.v6 ? 16 : 4;
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const auto& row = rows->table[i];
    if (row.dwState == static_cast<DWORD>(MIB_TCP_STATE_LISTEN)) continue;
    if (std::memcmp(localAddress(row), conn.remote.address.data(), address_size) == 0 &&
        tablePort(row.dwLocalPort) == conn.remote.port &&
        std::memcmp(remoteAddress(row), conn.local.address.data(), address_size) == 0 &&
        tablePort(row.dwRemotePort) == conn.local.port) {
      return row.dwOwningPid;
    }
  }
  return std::unexpected(internal::noLocalSocket(conn, ErrorKind::Unavailable));
}

Result<DWORD> ownerPid(const connection& conn) {
  if (conn.remote.v6) return ownerPidIn<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, conn);
  return ownerPidIn<MIB_TCPTABLE_OWNER_PID>(AF_INET, conn);
}

// The user SID of a process's token, as bytes.
Result<std::vector<char>> processUser(HANDLE process, DWORD pid) {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw_token)) {
    return Fail("open token of process " + std::to_string(pid) + ": " + win::SystemMessage(GetLastError()),
                ErrorKind::Io);
  }
  win::UniqueHandle token(raw_token);
  DWORD size = 0;
  GetTokenInformation(raw_token, TokenUser, nullptr, 0, &size);
  std::vector<char> info(size);
  if (size == 0 || !GetTokenInformation(raw_token, TokenUser, info.data(), size, &size)) {
    return Fail("token user of process " + std::to_string(pid) + ": " + win::SystemMessage(GetLastError()),
                ErrorKind::Io);
  }
  PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
  const char* bytes = static_cast<const char*>(sid);
  return std::vector<char>(bytes, bytes + GetLengthSid(sid));
}

}  // namespace

Result<bool> PeerIsOwnAccount(intptr_t socket) {
  connection conn = TRY(ends(static_cast<SOCKET>(socket)));
  const DWORD pid = TRY(ownerPid(conn));
  // Wine's table lists a connection that was just made under process 0 until it names
  // its owner a moment later.
  if (pid == 0) {
    return Fail("the TCP table names no process for " + conn.local.text() + " <- " + conn.remote.text(),
                ErrorKind::Unavailable);
  }
  if (pid == GetCurrentProcessId()) return true;
  HANDLE raw = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (raw == nullptr) {
    // Another account's process cannot be opened by an ordinary user: that is refused
    // like an unknown owner.
    return Fail("open process " + std::to_string(pid) + ": " + win::SystemMessage(GetLastError()),
                ErrorKind::Io);
  }
  win::UniqueHandle process(raw);
  auto theirs = TRY(processUser(raw, pid));
  // This process's account does not change while it runs.
  static const Result<std::vector<char>> kOwnUser = processUser(GetCurrentProcess(), GetCurrentProcessId());
  if (!kOwnUser) return std::unexpected(kOwnUser.error());
  const std::vector<char>& ours = *kOwnUser;
  return theirs.size() == ours.size() &&
         EqualSid(reinterpret_cast<PSID>(theirs.data()),
                  reinterpret_cast<PSID>(const_cast<char*>(ours.data()))) != FALSE;
}

}  // namespace orvane::platform
