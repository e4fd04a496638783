/*
 * Makes bearer tokens and ids as hex text from a random source the caller passes in, and hashes
 * and compares tokens so that the store need not keep them.
 */
#include "agentdoor/token.h"

#include <sodium.h>

#include <vector>

#include "base/crypto.h"
#include "base/sha256.h"

namespace tavry::agentdoor {

RandomSource SystemRandom() {
  return [](std::span<uint8_t> out) -> base::Result<void> {
    base::RandomBytes(out);
    return base::Ok();
  };
}

base::Result<std::string> RandomHex(const RandomSource& random, size_t n) {
  std::vector<uint8_t> bytes(n);
  TAVRY_RETURN_IF_ERROR(random(bytes));
  std::string hex = base::Hex(bytes);
  // Wipes the raw bytes with a call the compiler does not optimise away; the returned digits still
  // carry the same secret.
  sodium_memzero(bytes.data(), bytes.size());
  return hex;
}

base::Result<std::string> MintToken(const RandomSource& random) {
  TAVRY_ASSIGN_OR_RETURN(std::string hex, RandomHex(random, 32));
  return std::string(kTokenPrefix) + hex;
}

std::string HashToken(std::string_view token) {
  return base::Hex(base::Sha256Of(base::Bytes(token)));
}

bool SameHash(std::string_view a, std::string_view b) {
  // sodium_memcmp reads the same number of bytes from both, so unequal lengths must stop here.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tavry::agentdoor
