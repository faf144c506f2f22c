// The two Linux roads of the owner lookup (peer_owner.h), each alone, for the tests
// that compare them. Only POSIX files include this.
#pragma once

#include <cstdint>

#include "base/error.h"

namespace orvane::platform::internal {

// The owner uid of the other end of the connected socket: by the kernel's socket
// diagnostics over netlink, and by the tables of /proc/net/tcp and tcp6.
[[nodiscard]] Result<uint32_t> ownerUidByNetlink(intptr_t socket);
[[nodiscard]] Result<uint32_t> ownerUidByProc(intptr_t socket);

}  // namespace orvane::platform::internal
