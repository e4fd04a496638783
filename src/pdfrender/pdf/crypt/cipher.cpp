// The ciphers and digests of the handler. AES and the digests come from OpenSSL; RC4 is written
// here because OpenSSL 3 keeps it in its legacy provider, which a system may not load.
#include <openssl/evp.h>

#include <array>
#include <memory>

#include "base/panic.h"
#include "pdfrender/pdf/crypt/crypt.h"

namespace tavry::pdfrender::crypt::internal {
namespace {

// Frees the context on every way out of AesCbc, the throw included.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* U8(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Returns raw bytes, not hex; `len` cuts the buffer to the digest's own size, 16 for MD5 and 64
// for SHA-512.
std::string Digest(const EVP_MD* md, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out;
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1) {
    throw base::Panic("crypt: digest failed");
  }
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

}  // namespace

std::string AesCbc(std::string_view key, std::string_view iv, std::string_view in, bool encrypt) {
  // Any length but 16 selects AES-256, for which OpenSSL reads 32 bytes through the bare pointer,
  // so callers settle the length first.
  const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string out(in.size() + 16, '\0');
  int n = 0, tail = 0;
  // With padding off, output is as long as input and the final call fails on a partial block.
  // OpenSSL's own padding would add a block when encrypting and reject odd endings when
  // decrypting.
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, U8(key), U8(iv), encrypt) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n, U8(in),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &tail) != 1) {
    throw base::Panic("crypt: AES failed");
  }
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

std::string Rc4(std::string_view key, std::string_view data) {
  std::array<uint8_t, 256> s;
  for (int i = 0; i < 256; i++) s[i] = static_cast<uint8_t>(i);
  // An empty key would make `i % key.size()` divide by zero; the table then stays in its initial
  // order.
  if (!key.empty()) {
    uint8_t j = 0;
    for (int i = 0; i < 256; i++) {
      j = static_cast<uint8_t>(j + s[i] + static_cast<uint8_t>(key[i % key.size()]));
      std::swap(s[i], s[j]);
    }
  }
  std::string out(data.size(), '\0');
  uint8_t i = 0, j = 0;
  for (size_t k = 0; k < data.size(); k++) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    out[k] =
        static_cast<char>(static_cast<uint8_t>(data[k]) ^ s[static_cast<uint8_t>(s[i] + s[j])]);
  }
  return out;
}

std::string AesCbcDecrypt(std::string_view key, std::string_view data) {
  if (data.size() < 16 || (key.size() != 16 && key.size() != 32)) return {};
  std::string_view body = data.substr(16);
  // Rounds down to whole blocks: 47 bytes of data leave 31 after the IV, of which 16 are
  // decrypted.
  body = body.substr(0, body.size() / 16 * 16);
  if (body.empty()) return {};
  std::string plain = AesCbc(key, data.substr(0, 16), body, false);
  const uint8_t p = static_cast<uint8_t>(plain.back());
  // Only the last byte is consulted: a 3 drops three bytes whatever the two before it hold.
  if (p >= 1 && p <= 16 && p <= plain.size()) plain.resize(plain.size() - p);
  return plain;
}

std::string Md5(std::string_view data) { return Digest(EVP_md5(), data); }

std::string HashR6(std::string_view password, std::string_view salt, std::string_view user_data,
                   int64_t revision) {
  std::string k =
      Digest(EVP_sha256(), std::string(password) + std::string(salt) + std::string(user_data));
  if (revision == 5) return k;
  // The loop ends by round 287 at the latest: the last byte of E is at most 255.
  for (int64_t round = 1;; round++) {
    // 64 copies make the length a multiple of 64, so whole AES blocks, whatever the password's
    // length.
    std::string one = std::string(password) + k + std::string(user_data);
    std::string k1;
    k1.reserve(one.size() * 64);
    for (int i = 0; i < 64; i++) k1 += one;
    // Every digest used here gives at least 32 bytes, enough for key and IV.
    std::string e = AesCbc(k.substr(0, 16), k.substr(16, 16), k1, true);
    // 256 leaves 1 when divided by 3, so the byte sum has the same remainder as the 16 bytes read
    // as one big number. A sum of 2041 leaves 1 and picks SHA-384.
    unsigned sum = 0;
    for (int i = 0; i < 16; i++) sum += static_cast<uint8_t>(e[i]);
    const EVP_MD* next = sum % 3 == 0 ? EVP_sha256() : sum % 3 == 1 ? EVP_sha384() : EVP_sha512();
    k = Digest(next, e);
    // Round 64 ends the loop if the last byte is at most 32, round 65 if at most 33.
    if (round >= 64 && static_cast<uint8_t>(e.back()) <= round - 32) break;
  }
  // The last digest may be 48 or 64 bytes long; an AES-256 key takes 32.
  return k.substr(0, 32);
}

}  // namespace tavry::pdfrender::crypt::internal
