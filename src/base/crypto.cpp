/*
 * Puts libsodium behind spans and fixed-size arrays: random bytes, hashing, signatures, key pairs,
 * sealed boxes and authenticated encryption, with Base64 and hex beside them. Functions that need
 * the library started go through Ready first. Input that cannot be opened or decoded comes back as
 * nullopt or false, while a library that cannot start or a key that cannot be sealed to throws
 * Panic. The allocating XChaCha functions only size the buffer and leave the cipher to their Into
 * forms.
 */
#include "base/crypto.h"

#include <sodium.h>

#include <cstring>

#include "base/hex_digit.h"
#include "base/panic.h"

namespace tavry::base {
namespace {

// sodium_init is idempotent and thread-safe; calling it before first use keeps every entry point
// correct whatever the order of static initialisation.
void Ready() {
  // The local static runs the call once even when several threads arrive together. sodium_init
  // answers 1 when it was already started, so only a negative value is a failure.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw Panic("crypto: libsodium cannot start");
}

// libsodium declares its pointers non-null even where the length is 0; empty spans may carry a
// null pointer, so they get a valid one.
const uint8_t* NonNull(ByteSpan data) {
  // Static, so that the address handed out stays valid after the return.
  static const uint8_t none = 0;
  return data.data() != nullptr ? data.data() : &none;
}

}  // namespace

// Unlike a plain memset on memory about to be released, sodium_memzero is not optimised away.
void Wipe(void* data, size_t size) { sodium_memzero(data, size); }

void RandomBytes(std::span<uint8_t> out) {
  Ready();
  if (out.empty()) return;
  randombytes_buf(out.data(), out.size());
}

// The parts are fed one after another with nothing between them, so the result is the HMAC of
// their concatenation: {"ab", "c"} and {"a", "bc"} give the same value. A caller to whom the
// borders matter has to encode them in the parts.
Key32 HmacSha256(ByteSpan key, std::initializer_list<ByteSpan> parts) {
  Ready();
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, NonNull(key), key.size());
  for (ByteSpan part : parts) crypto_auth_hmacsha256_update(&state, part.data(), part.size());
  Key32 out;
  crypto_auth_hmacsha256_final(&state, out.data());
  // The state is derived from the key, so it is wiped before the stack space is reused.
  sodium_memzero(&state, sizeof state);
  return out;
}

std::vector<uint8_t> Concat(std::initializer_list<ByteSpan> parts) {
  size_t total = 0;
  for (ByteSpan part : parts) total += part.size();
  std::vector<uint8_t> out(total);
  size_t at = 0;
  for (ByteSpan part : parts) {
    // memcpy must not get a null pointer even for zero bytes, and an empty span may hold one.
    if (!part.empty()) std::memcpy(out.data() + at, part.data(), part.size());
    at += part.size();
  }
  return out;
}

// Gives the digest of Concat(parts) without building the joined copy.
std::array<uint8_t, 32> Sha256Parts(std::initializer_list<ByteSpan> parts) {
  Ready();
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  for (ByteSpan part : parts) crypto_hash_sha256_update(&state, part.data(), part.size());
  std::array<uint8_t, 32> out;
  crypto_hash_sha256_final(&state, out.data());
  return out;
}

// The same seed gives the same pair. libsodium's 64-byte private key is the seed followed by the
// public key, which is why Ed25519Sign needs no separate public key.
Ed25519Pair Ed25519FromSeed(std::span<const uint8_t, 32> seed) {
  Ready();
  Ed25519Pair pair;
  crypto_sign_seed_keypair(pair.pub.data(), pair.priv.data(), seed.data());
  return pair;
}

Ed25519Pair Ed25519Random() {
  Ready();
  Ed25519Pair pair;
  crypto_sign_keypair(pair.pub.data(), pair.priv.data());
  return pair;
}

std::array<uint8_t, 64> Ed25519Sign(std::span<const uint8_t, 64> priv, ByteSpan message) {
  Ready();
  std::array<uint8_t, 64> sig;
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), priv.data());
  return sig;
}

bool Ed25519Verify(ByteSpan pub, ByteSpan message, ByteSpan signature) {
  Ready();
  // These spans carry any length, while the library reads a fixed 32 and 64 bytes from them; a
  // shorter one would be read past its end.
  if (pub.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) {
    return false;
  }
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     pub.data()) == 0;
}

std::optional<std::array<uint8_t, 32>> X25519Base(std::span<const uint8_t, 32> priv) {
  Ready();
  std::array<uint8_t, 32> pub;
  if (crypto_scalarmult_base(pub.data(), priv.data()) != 0) return std::nullopt;
  return pub;
}

X25519Pair X25519Random() {
  Ready();
  X25519Pair pair;
  // crypto_box keys are X25519 keys, so the pair fits SealedBoxSeal and SealedBoxOpen.
  crypto_box_keypair(pair.pub.data(), pair.priv.data());
  return pair;
}

std::vector<uint8_t> SealedBoxSeal(ByteSpan message, std::span<const uint8_t, 32> pub) {
  Ready();
  // A box carries a one-time public key and a tag, 32 + 16 = 48 bytes more than the message: 10
  // bytes become 58.
  std::vector<uint8_t> box(message.size() + crypto_box_SEALBYTES);
  if (crypto_box_seal(box.data(), message.data(), message.size(), pub.data()) != 0) {
    // Only a public key of small order makes libsodium refuse; nothing sealed to it could be
    // opened by anyone, so it is the caller's fault, not an expected failure.
    throw Panic("crypto: sealing to an unusable public key");
  }
  return box;
}

std::optional<SecretBytes> SealedBoxOpen(ByteSpan box, std::span<const uint8_t, 32> pub,
                                         std::span<const uint8_t, 32> priv) {
  Ready();
  // Sizes are unsigned, so for a box of 47 bytes the subtraction below would wrap to a huge
  // length.
  if (box.size() < crypto_box_SEALBYTES) return std::nullopt;
  SecretBytes plain(box.size() - crypto_box_SEALBYTES);
  if (crypto_box_seal_open(plain.data(), box.data(), box.size(), pub.data(), priv.data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

// `out` needs room for plain.size() + kXTagSize bytes, as the tag follows the ciphertext. `ad` is
// authenticated but not stored in the output, so opening needs the same bytes again. A nonce must
// not be used twice with one key.
void XChaChaSealInto(uint8_t* out, ByteSpan plain, ByteSpan ad,
                     std::span<const uint8_t, kXNonceSize> nonce,
                     std::span<const uint8_t, 32> key) {
  Ready();
  crypto_aead_xchacha20poly1305_ietf_encrypt(out, nullptr, plain.data(), plain.size(), ad.data(),
                                             ad.size(), nullptr, nonce.data(), key.data());
}

std::vector<uint8_t> XChaChaSeal(ByteSpan plain, ByteSpan ad,
                                 std::span<const uint8_t, kXNonceSize> nonce,
                                 std::span<const uint8_t, 32> key) {
  std::vector<uint8_t> out(plain.size() + kXTagSize);
  XChaChaSealInto(out.data(), plain, ad, nonce, key);
  return out;
}

// `out` needs sealed.size() - kXTagSize bytes. A wrong key, nonce or `ad` gives the same false as
// altered data.
bool XChaChaOpenInto(uint8_t* out, ByteSpan sealed, ByteSpan ad,
                     std::span<const uint8_t, kXNonceSize> nonce,
                     std::span<const uint8_t, 32> key) {
  Ready();
  if (sealed.size() < kXTagSize) return false;
  return crypto_aead_xchacha20poly1305_ietf_decrypt(out, nullptr, nullptr, sealed.data(),
                                                    sealed.size(), ad.data(), ad.size(),
                                                    nonce.data(), key.data()) == 0;
}

std::optional<SecretBytes> XChaChaOpen(ByteSpan sealed, ByteSpan ad,
                                       std::span<const uint8_t, kXNonceSize> nonce,
                                       std::span<const uint8_t, 32> key) {
  // XChaChaOpenInto checks this too, but only after the subtraction below would have wrapped.
  if (sealed.size() < kXTagSize) return std::nullopt;
  SecretBytes plain(sealed.size() - kXTagSize);
  if (!XChaChaOpenInto(plain.data(), sealed, ad, nonce, key)) return std::nullopt;
  return plain;
}

std::optional<std::vector<uint8_t>> FromBase64(std::string_view text) {
  Ready();
  // Padded Base64 comes in whole groups of four, so the decoded size is known and bounded by it.
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::vector<uint8_t>();
  // Room for the unpadded case: 8 characters hold up to 6 bytes. With one `=` at the end `len` is
  // 5, and the resize below trims the rest.
  std::vector<uint8_t> out(text.size() / 4 * 3);
  size_t len = 0;
  const char* end = nullptr;
  // The null argument names no characters to skip, so a line break is not accepted. Given an `end`
  // pointer, the library reports where it stopped instead of failing on leftover text, hence the
  // comparison.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

void AppendHex(std::string& out, ByteSpan data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const size_t at = out.size();
  // Grown once, then filled in place after what `out` already held; the byte 0xaf becomes "af",
  // high half first.
  out.resize(at + data.size() * 2);
  char* d = out.data() + at;
  for (uint8_t b : data) {
    *d++ = kDigits[b >> 4];
    *d++ = kDigits[b & 15];
  }
}

std::string Hex(ByteSpan data) {
  std::string out;
  AppendHex(out, data);
  return out;
}

std::optional<std::vector<uint8_t>> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = HexDigitValue(text[2 * i]), lo = HexDigitValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "4f" gives 4 << 4 | 15 = 79.
    out[i] = uint8_t(hi << 4 | lo);
  }
  return out;
}

}  // namespace tavry::base
