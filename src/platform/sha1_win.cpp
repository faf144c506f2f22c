#include "platform/sha1.h"

// windows.h first: bcrypt.h uses its types without including it.
#include <windows.h>

#include <bcrypt.h>

namespace orvane::platform {

std::array<unsigned char, 20> Sha1(std::string_view data) {
  std::array<unsigned char, 20> out{};
  // BCRYPT_SHA1_ALG_HANDLE, the pseudo-handle that needs no open provider, is not
  // known to every Windows this may run on; an opened provider works everywhere.
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    return BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA1_ALGORITHM, nullptr, 0) >= 0 ? h : nullptr;
  }();
  if (algorithm == nullptr) return out;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) < 0) return out;
  auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  std::array<unsigned char, 20> digest{};
  if (BCryptHashData(hash, bytes, static_cast<ULONG>(data.size()), 0) >= 0 &&
      BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) >= 0) {
    out = digest;
  }
  BCryptDestroyHash(hash);
  return out;
}

}  // namespace orvane::platform
