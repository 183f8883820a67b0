// SHA-256 from the host's own well-kept library (libcrypto on Linux, the
// system's BCrypt on Windows), chosen per host at build time: the digest an
// operator's sha256sum or Get-FileHash shows for the same bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace arkivate {

// 64 lowercase hex digits.
inline constexpr std::size_t kSha256HexLength = 64;

class Sha256 {
 public:
  // Code 7 when the library cannot make a context.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view bytes);
  // The digest of every byte given, as 64 lowercase hex digits; the object
  // is used up.
  std::string HexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of `bytes`, in one call.
std::string Sha256Hex(std::string_view bytes);

// Hex of raw digest bytes.
std::string HexOfDigest(const unsigned char* digest, std::size_t size);

}  // namespace arkivate
