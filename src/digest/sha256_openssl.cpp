// libcrypto's SHA-256 (the SHA extensions on x86, the ARMv8 crypto
// instructions, chosen at run time). Its plain functions, not EVP's: those
// load the library's providers, which cost a run megabytes and time for
// one digest.
#define OPENSSL_API_COMPAT 0x10100000L
#include <openssl/sha.h>

#include "digest/sha256.h"

namespace arkivate {

struct Sha256::State {
  SHA256_CTX context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { SHA256_Init(&state_->context); }

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
  SHA256_Update(&state_->context, bytes.data(), bytes.size());
}

std::string Sha256::HexDigest() {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_Final(digest, &state_->context);
  return HexOfDigest(digest, sizeof digest);
}

}  // namespace arkivate
