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

using peer_owner_internal::Connection;
using peer_owner_internal::Endpoint;

Endpoint fromSockaddr(const sockaddr_storage& storage) {
  Endpoint endpoint;
  if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    endpoint.v6 = true;
    std::memcpy(endpoint.address.data(), &in6.sin6_addr, 16);
    endpoint.port = ntohs(in6.sin6_port);
  } else {
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(storage);
    std::memcpy(endpoint.address.data(), &in4.sin_addr, 4);
    endpoint.port = ntohs(in4.sin_port);
  }
  return endpoint;
}

Result<Connection> ends(SOCKET s) {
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
  Connection conn{fromSockaddr(local).Unmapped(), fromSockaddr(remote).Unmapped()};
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

// The process whose socket has the client's end as its local end and ours as remote.
Result<DWORD> ownerPid(const Connection& conn) {
  if (!conn.remote.v6) {
    auto table = TRY(tcpTable(AF_INET));
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = rows->table[i];
      if (row.dwState == static_cast<DWORD>(MIB_TCP_STATE_LISTEN)) continue;
      if (std::memcmp(&row.dwLocalAddr, conn.remote.address.data(), 4) == 0 &&
          tablePort(row.dwLocalPort) == conn.remote.port &&
          std::memcmp(&row.dwRemoteAddr, conn.local.address.data(), 4) == 0 &&
          tablePort(row.dwRemotePort) == conn.local.port) {
        return row.dwOwningPid;
      }
    }
    return std::unexpected(peer_owner_internal::NoLocalSocket(conn));
  }
  auto table = TRY(tcpTable(AF_INET6));
  const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const MIB_TCP6ROW_OWNER_PID& row = rows->table[i];
    if (row.dwState == static_cast<DWORD>(MIB_TCP_STATE_LISTEN)) continue;
    if (std::memcmp(row.ucLocalAddr, conn.remote.address.data(), 16) == 0 &&
        tablePort(row.dwLocalPort) == conn.remote.port &&
        std::memcmp(row.ucRemoteAddr, conn.local.address.data(), 16) == 0 &&
        tablePort(row.dwRemotePort) == conn.local.port) {
      return row.dwOwningPid;
    }
  }
  return std::unexpected(peer_owner_internal::NoLocalSocket(conn));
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
  Connection conn = TRY(ends(static_cast<SOCKET>(socket)));
  // The table can trail a connection that was just made (Wine's names its owner only
  // a moment later, and lists process 0 until then): a connection without a known
  // owner is looked up again for a few milliseconds before it counts as unknown.
  Result<DWORD> found = ownerPid(conn);
  for (int attempt = 0; attempt < 10 && (!found || *found == 0); ++attempt) {
    Sleep(5);
    found = ownerPid(conn);
  }
  DWORD pid = TRY(std::move(found));
  if (pid == GetCurrentProcessId()) return true;
  HANDLE raw = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (raw == nullptr) {
    // Another account's process cannot be opened by an ordinary user: that is refused
    // like an unknown owner.
    return Fail("open process " + std::to_string(pid) + ": " + win::SystemMessage(GetLastError()), ErrorKind::Io);
  }
  win::UniqueHandle process(raw);
  auto theirs = TRY(processUser(raw, pid));
  auto ours = TRY(processUser(GetCurrentProcess(), GetCurrentProcessId()));
  return theirs.size() == ours.size() &&
         EqualSid(reinterpret_cast<PSID>(theirs.data()), reinterpret_cast<PSID>(ours.data())) != FALSE;
}

}  // namespace orvane::platform
