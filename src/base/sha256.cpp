#include "base/sha256.h"

namespace tavry::base {

Sha256::Sha256() { crypto_hash_sha256_init(&state_); }

void Sha256::Update(std::span<const uint8_t> data) {
  crypto_hash_sha256_update(&state_, data.data(), data.size());
}

Sha256Digest Sha256::Final() {
  Sha256Digest out;
  crypto_hash_sha256_final(&state_, out.data());
  return out;
}

Sha256Digest Sha256Of(std::span<const uint8_t> data) {
  Sha256 h;
  h.Update(data);
  return h.Final();
}

}  // namespace tavry::base
