// OpenSSL's rather than libsodium's: on the machines this runs on its ChaCha20 and Poly1305 use
// wider vector units, and a session's bulk bytes spend most of their record layer's time here.
#include "vsync/session/record_aead.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "base/panic.h"

namespace tavry::vsync {

namespace {

constexpr int kTag = 16;

void Must(int ok) {
  if (ok != 1) throw base::Panic("vsync: the record cipher failed");
}

}  // namespace

RecordAead::RecordAead(const base::Key32& key, Role role) : ctx_(EVP_CIPHER_CTX_new()) {
  if (ctx_ == nullptr) throw base::Panic("vsync: out of memory for the record cipher");
  Must(EVP_CipherInit_ex(ctx_, EVP_chacha20_poly1305(), nullptr, key.data(), nullptr,
                         role == kSeal ? 1 : 0));
}

RecordAead::~RecordAead() { EVP_CIPHER_CTX_free(ctx_); }

void RecordAead::Seal(const RecordNonce& nonce, std::span<const uint8_t> plain,
                      std::span<uint8_t> out) {
  int n = 0;
  Must(EVP_CipherInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data(), -1));
  Must(EVP_CipherUpdate(ctx_, out.data(), &n, plain.data(), static_cast<int>(plain.size())));
  Must(EVP_CipherFinal_ex(ctx_, out.data() + n, &n));
  Must(EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_GET_TAG, kTag, out.data() + plain.size()));
}

bool RecordAead::Open(const RecordNonce& nonce, std::span<const uint8_t> sealed,
                      std::span<uint8_t> out) {
  size_t size = sealed.size() - kTag;
  int n = 0;
  Must(EVP_CipherInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data(), -1));
  Must(EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, kTag,
                           const_cast<uint8_t*>(sealed.data() + size)));
  Must(EVP_CipherUpdate(ctx_, out.data(), &n, sealed.data(), static_cast<int>(size)));
  if (EVP_CipherFinal_ex(ctx_, out.data() + n, &n) == 1) return true;
  // Nothing of a record that did not open stays where a reader could take it for data.
  OPENSSL_cleanse(out.data(), size);
  return false;
}

}  // namespace tavry::vsync
