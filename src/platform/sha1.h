// SHA-1 (FIPS 180-4) from the system's cryptography library: libcrypto on Linux, the
// CNG (BCrypt) provider on Windows.
#pragma once

#include <array>
#include <string_view>

namespace orvane::platform {

// The 20-byte digest of data. Hashing memory with a built-in algorithm cannot fail short
// of memory exhaustion; the digest then stays zero-filled rather than holding garbage.
std::array<unsigned char, 20> Sha1(std::string_view data);

}  // namespace orvane::platform
