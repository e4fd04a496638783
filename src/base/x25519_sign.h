// Signatures by an X25519 key, for proving that a message comes from the holder of a device's box
// key when the only record of that device is its X25519 public key.
//
// The signer turns its X25519 scalar into the matching Edwards point A and signs as Ed25519 does
// with that scalar (the nonce drawn from the scalar, the message and fresh random bytes). The proof
// is A followed by the 64-byte Ed25519 signature; the verifier checks that A maps to the X25519
// public key and that the signature verifies under A. A and -A map to the same X25519 key, and the
// holder of the scalar can sign under either, so the proof fixes A instead of a sign bit.
//
//   auto proof = X25519Sign(device.priv.span(), message);
//   bool ok = X25519Verify(device.pub, message, proof);
//
// Thread safety: both functions may be called from any thread at once.
#ifndef TAVRY_BASE_X25519_SIGN_H_
#define TAVRY_BASE_X25519_SIGN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/crypto.h"

namespace tavry::base {

inline constexpr size_t kX25519ProofSize = 96;

std::array<uint8_t, kX25519ProofSize> X25519Sign(std::span<const uint8_t, 32> priv,
                                                 ByteSpan message);
// False for a proof of another size, a point that does not map to `pub`, a point of small order or
// outside the prime-order group, or a signature that does not verify.
bool X25519Verify(std::span<const uint8_t, 32> pub, ByteSpan message, ByteSpan proof);

}  // namespace tavry::base

#endif  // TAVRY_BASE_X25519_SIGN_H_
