/*
 * Signing turns the X25519 private key into an Edwards point and a reduced scalar, then packs the
 * point, R and s into one proof. Verification takes the point from the proof itself, so it ties
 * that point to the caller's X25519 key before checking the signature under it. Nonce and
 * challenge both come from HashToScalar.
 */
#include "base/x25519_sign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "base/panic.h"
#include "base/secret.h"

namespace tavry::base {
namespace {

constexpr size_t kScalar = crypto_core_ed25519_SCALARBYTES;

// SHA-512 over the parts, reduced to a scalar.
SecretArray<kScalar> HashToScalar(std::initializer_list<ByteSpan> parts) {
  // Parts are hashed back to back without lengths. The split stays unambiguous because every part
  // before the message has a fixed size.
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  for (ByteSpan part : parts) crypto_hash_sha512_update(&state, part.data(), part.size());
  SecretArray<crypto_hash_sha512_BYTES> wide;
  crypto_hash_sha512_final(&state, wide.data());
  SecretArray<kScalar> out;
  crypto_core_ed25519_scalar_reduce(out.data(), wide.data());
  return out;
}

}  // namespace

std::array<uint8_t, kX25519ProofSize> X25519Sign(std::span<const uint8_t, 32> priv,
                                                 ByteSpan message) {
  // The scalar X25519 multiplies by is the clamped private key.
  SecretArray<kScalar> clamped(priv);
  // Clearing the low three bits makes the scalar a multiple of 8; a last byte of 0x00 ends as
  // 0x40, and 0xff as 0x7f.
  clamped[0] &= 248;
  clamped[31] &= 127;
  clamped[31] |= 64;
  std::array<uint8_t, 32> point;
  if (crypto_scalarmult_ed25519_base_noclamp(point.data(), clamped.data()) != 0) {
    throw Panic("x25519 sign: a clamped scalar gave the neutral point");
  }
  // The reduction reads 64 little-endian bytes, so the scalar goes in the low half and the high
  // half must be zero.
  SecretArray<64> wide_scalar;
  std::copy(clamped.begin(), clamped.end(), wide_scalar.data());
  SecretArray<kScalar> a;
  crypto_core_ed25519_scalar_reduce(a.data(), wide_scalar.data());

  static constexpr uint8_t kNonceDomain[] = "tavry/x25519-sign/nonce";
  std::array<uint8_t, 32> fresh;
  RandomBytes(fresh);
  // Signing two messages with one r would reveal a, so r depends on the message as well as on
  // fresh bytes.
  SecretArray<kScalar> r =
      HashToScalar({ByteSpan(kNonceDomain, sizeof kNonceDomain - 1), a, ByteSpan(fresh), message});
  std::array<uint8_t, 32> big_r;
  if (crypto_scalarmult_ed25519_base_noclamp(big_r.data(), r.data()) != 0) {
    throw Panic("x25519 sign: the nonce reduced to zero");
  }
  // R, point, message is Ed25519's own order, which lets crypto_sign_verify_detached recompute h.
  SecretArray<kScalar> h = HashToScalar({ByteSpan(big_r), ByteSpan(point), message});
  SecretArray<kScalar> ha;
  crypto_core_ed25519_scalar_mul(ha.data(), h.data(), a.data());
  std::array<uint8_t, kScalar> s;
  crypto_core_ed25519_scalar_add(s.data(), r.data(), ha.data());

  std::array<uint8_t, kX25519ProofSize> proof;
  std::copy(point.begin(), point.end(), proof.begin());
  std::copy(big_r.begin(), big_r.end(), proof.begin() + 32);
  std::copy(s.begin(), s.end(), proof.begin() + 64);
  return proof;
}

bool X25519Verify(std::span<const uint8_t, 32> pub, ByteSpan message, ByteSpan proof) {
  // The reads below use fixed offsets: point at 0, R at 32, s at 64.
  if (proof.size() != kX25519ProofSize) return false;
  std::array<uint8_t, 32> mapped;
  if (crypto_sign_ed25519_pk_to_curve25519(mapped.data(), proof.data()) != 0) return false;
  if (!std::equal(mapped.begin(), mapped.end(), pub.begin())) return false;
  return crypto_sign_verify_detached(proof.data() + 32, message.data(), message.size(),
                                     proof.data()) == 0;
}

}  // namespace tavry::base
