// The cryptographic building blocks every key derivation and seal of the system is made of, all
// done by libsodium (no primitive of our own):
//
//   Key32 k = HmacSha256(root, {Bytes("tavry/user-sign"), vault_id, epoch_be});
//   RandomBytes(nonce);
//
// Thread safety: every function may be called from any thread at once.
#ifndef TAVRY_BASE_CRYPTO_H_
#define TAVRY_BASE_CRYPTO_H_

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.h"

namespace tavry::base {

using ByteSpan = std::span<const uint8_t>;

// The bytes of a text, for feeding labels into hashes.
inline ByteSpan Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Fills `out` from the system's secure random source. libsodium's source cannot report a failure
// (it stops the process instead), so there is no error to return.
void RandomBytes(std::span<uint8_t> out);

// HMAC-SHA256 keyed by `key` (any length; keys longer than a block are hashed as RFC 2104 says)
// over the concatenation of `parts`.
Key32 HmacSha256(ByteSpan key, std::initializer_list<ByteSpan> parts);

// The concatenation of `parts`, for messages that are signed or sealed whole.
std::vector<uint8_t> Concat(std::initializer_list<ByteSpan> parts);

// SHA-256 over the concatenation of `parts`.
std::array<uint8_t, 32> Sha256Parts(std::initializer_list<ByteSpan> parts);

// Ed25519 (RFC 8032, no pre-hash, no context).
struct Ed25519Pair {
  std::array<uint8_t, 32> pub;
  SecretArray<64> priv;  // the 32-byte seed followed by the public key
};
Ed25519Pair Ed25519FromSeed(std::span<const uint8_t, 32> seed);
Ed25519Pair Ed25519Random();
// REQUIRES: `priv` is a 64-byte Ed25519 private key.
std::array<uint8_t, 64> Ed25519Sign(std::span<const uint8_t, 64> priv, ByteSpan message);
// False for any key other than 32 bytes, any signature other than 64 bytes, or a bad signature.
bool Ed25519Verify(ByteSpan pub, ByteSpan message, ByteSpan signature);

// X25519 (RFC 7748) with the base point 9; the scalar is clamped by the function, not here.
// Nothing when the function reports a failure (it cannot for the base point).
std::optional<std::array<uint8_t, 32>> X25519Base(std::span<const uint8_t, 32> priv);
struct X25519Pair {
  std::array<uint8_t, 32> pub;
  Key32 priv;
};
X25519Pair X25519Random();

// libsodium's anonymous sealed box (crypto_box_seal): 48 bytes longer than `message`.
std::vector<uint8_t> SealedBoxSeal(ByteSpan message, std::span<const uint8_t, 32> pub);
// Nothing when the box does not open under the pair.
std::optional<SecretBytes> SealedBoxOpen(ByteSpan box, std::span<const uint8_t, 32> pub,
                                         std::span<const uint8_t, 32> priv);
inline constexpr size_t kSealedBoxOverhead = 48;

// XChaCha20-Poly1305 (IETF construction), with a 24-byte nonce and a 16-byte tag.
inline constexpr size_t kXNonceSize = 24;
inline constexpr size_t kXTagSize = 16;
// Writes the ciphertext and tag of `plain` to `out` (plain.size() + 16 bytes); `out` may be the
// same memory as `plain`.
void XChaChaSealInto(uint8_t* out, ByteSpan plain, ByteSpan ad,
                     std::span<const uint8_t, kXNonceSize> nonce, std::span<const uint8_t, 32> key);
std::vector<uint8_t> XChaChaSeal(ByteSpan plain, ByteSpan ad,
                                 std::span<const uint8_t, kXNonceSize> nonce,
                                 std::span<const uint8_t, 32> key);
// Writes the plaintext (sealed.size() - 16 bytes) to `out`; false when the tag does not verify
// (or `sealed` is shorter than a tag), and `out` then holds nothing of use.
bool XChaChaOpenInto(uint8_t* out, ByteSpan sealed, ByteSpan ad,
                     std::span<const uint8_t, kXNonceSize> nonce, std::span<const uint8_t, 32> key);
std::optional<SecretBytes> XChaChaOpen(ByteSpan sealed, ByteSpan ad,
                                       std::span<const uint8_t, kXNonceSize> nonce,
                                       std::span<const uint8_t, 32> key);

// The bytes of standard padded Base64 text (base/json_writer.h writes it); nothing for text that is
// not standard padded Base64.
std::optional<std::vector<uint8_t>> FromBase64(std::string_view text);

// Lower-case hexadecimal, two digits per byte.
std::string Hex(ByteSpan data);
// The same appended to `out`.
void AppendHex(std::string& out, ByteSpan data);
// Nothing for an odd length or a character that is not a hexadecimal digit.
std::optional<std::vector<uint8_t>> FromHex(std::string_view text);

// The value as big-endian bytes.
inline std::array<uint8_t, 2> BigEndian16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline std::array<uint8_t, 4> BigEndian32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
// The first four bytes of `bytes`, which holds at least four, read as a big-endian value.
inline uint32_t ReadBigEndian32(ByteSpan bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}
inline std::array<uint8_t, 8> BigEndian64(uint64_t v) {
  std::array<uint8_t, 8> out;
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(v >> (56 - 8 * i));
  return out;
}

}  // namespace tavry::base

#endif  // TAVRY_BASE_CRYPTO_H_
