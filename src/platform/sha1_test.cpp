/*
 * Checks Sha1 against known digests, compared as lowercase hex text so that a mismatch can be read
 * in the test output.
 */
#include "platform/sha1.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::platform {
namespace {

std::string hex(const std::array<unsigned char, 20>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    // The high half goes first: 0xda gives 13, 'd', then 10, 'a'.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(Sha1, KnownDigests) {
  struct Case {
    std::string input;
    std::string digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // The label is cut to 20 characters because one input is a million long.
  for (const Case& c : cases) EXPECT_EQ(hex(Sha1(c.input)), c.digest) << c.input.substr(0, 20);
}

}  // namespace
}  // namespace orvane::platform
