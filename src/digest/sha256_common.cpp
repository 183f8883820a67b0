/*
 * Hex spelling and one-call hashing, built on whichever host's Sha256 is linked in.
 */
#include "digest/sha256.h"

namespace arkivate {

std::string HexOfDigest(const unsigned char* digest, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High half first, so 0x0f gives "0f", leading zero kept.
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 sha;
  sha.Update(bytes);
  return sha.HexDigest();
}

}  // namespace arkivate
