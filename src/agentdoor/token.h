// Bearer tokens of agent connections: "tavry_" and 64 lower-case hex digits of 32 random bytes.
// Only a token's hash is ever kept.
//
//   std::string token = MintToken(random).value();
//   std::string hash = HashToken(token);       // what the store keeps
//   SameHash(hash, stored);                    // constant time
#ifndef TAVRY_AGENTDOOR_TOKEN_H_
#define TAVRY_AGENTDOOR_TOKEN_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::agentdoor {

inline constexpr std::string_view kTokenPrefix = "tavry_";

// Fills its span from a secure random source; the store's source is libsodium's unless a test
// gives another.
using RandomSource = std::function<base::Result<void>(std::span<uint8_t>)>;
RandomSource SystemRandom();

// A new token; the source's error unchanged.
base::Result<std::string> MintToken(const RandomSource& random);
// `n` random bytes as 2n lower-case hex digits; the source's error unchanged.
base::Result<std::string> RandomHex(const RandomSource& random, size_t n);
// SHA-256 of all of the token's bytes, prefix included, as 64 lower-case hex digits.
std::string HashToken(std::string_view token);
// Equal texts, compared in time that depends only on their lengths.
bool SameHash(std::string_view a, std::string_view b);

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_TOKEN_H_
