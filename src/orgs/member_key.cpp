/*
 * Hashes the root and a list id into an Ed25519 seed, deterministically.
 */
#include "orgs/member_key.h"

namespace tavry::orgs {

base::Ed25519Pair MemberKeyOf(const base::Key32& root, const vsync::Membership& membership) {
  static constexpr uint8_t kZero[1] = {0};
  // The zero byte marks where the label ends and the list id begins.
  base::Key32 seed = base::HmacSha256(
      root, {base::Bytes("tavry/seat/v1"), base::ByteSpan(kZero), base::ByteSpan(membership.list)});
  return base::Ed25519FromSeed(std::span<const uint8_t, 32>(seed.data(), 32));
}

}  // namespace tavry::orgs
