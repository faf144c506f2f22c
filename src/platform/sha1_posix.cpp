#include "platform/sha1.h"

#include <openssl/evp.h>

#include <algorithm>

namespace orvane::platform {

namespace {

// Fetched once: an implicit fetch on every digest would cost more than hashing a path.
const EVP_MD* sha1Algorithm() {
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return fetched != nullptr ? fetched : EVP_sha1();
  }();
  return md;
}

}  // namespace

std::array<unsigned char, 20> Sha1(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &size, sha1Algorithm(), nullptr);
  std::array<unsigned char, 20> out{};
  std::copy_n(digest.begin(), out.size(), out.begin());
  return out;
}

}  // namespace orvane::platform
