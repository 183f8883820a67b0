// The system's own SHA-256 (CNG), so that the Windows build needs no library
// beside arkivate.exe.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include "digest/sha256.h"
#include "failure/failure.h"

namespace arkivate {

struct Sha256::State {
  BCRYPT_ALG_HANDLE provider = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Runs even when the constructor throws halfway, since state_ is already built by then; a handle
  // not yet opened is still null and is skipped. The hash goes before the provider it was made
  // from.
  ~State() {
    if (hash) ::BCryptDestroyHash(hash);
    if (provider) ::BCryptCloseAlgorithmProvider(provider, 0);
  }
};

namespace {
[[noreturn]] void LibraryFailed() {
  Fail(kOutOfMemory, Place::kDigestFailed, "cannot compute the archive's SHA-256: BCrypt failed");
}
}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!BCRYPT_SUCCESS(
          ::BCryptOpenAlgorithmProvider(&state_->provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(
          ::BCryptCreateHash(state_->provider, &state_->hash, nullptr, 0, nullptr, 0, 0)))
    LibraryFailed();
}

// Defaulted here because unique_ptr can delete State only where it is complete.
Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
  while (!bytes.empty()) {
    // BCryptHashData takes a 32-bit length, so input goes in pieces of at most 1 GiB: 2.5 GiB
    // takes three calls, empty input none.
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!BCRYPT_SUCCESS(::BCryptHashData(
            state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), piece, 0)))
      LibraryFailed();
    bytes.remove_prefix(piece);
  }
}

std::string Sha256::HexDigest() {
  unsigned char digest[32];
  // A finished hash takes no more bytes, hence one digest per object.
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(state_->hash, digest, sizeof digest, 0))) LibraryFailed();
  return HexOfDigest(digest, sizeof digest);
}

}  // namespace arkivate
