/*
 * Wraps one OpenSSL digest context: the constructor allocates and starts it, Update feeds it,
 * Final closes it and Reset starts it over in place.
 */
#include "base/sha256.h"

#include <openssl/evp.h>

#include "base/panic.h"

namespace tavry::base {
namespace {

// Fetched once: looking the algorithm up on every hash would cost as much as hashing a change.
const EVP_MD* Algorithm() {
  // Initialised once even when threads race here; a failed fetch stays null, so every later call
  // throws too.
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) throw Panic("sha256: the crypto library has no SHA-256");
  return md;
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, Algorithm(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here; freeing
    // null does nothing.
    EVP_MD_CTX_free(ctx_);
    throw Panic("sha256: cannot start a digest");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::Reset() {
  if (EVP_DigestInit_ex(ctx_, Algorithm(), nullptr) != 1) {
    throw Panic("sha256: cannot start a digest");
  }
}

void Sha256::Update(std::span<const uint8_t> data) {
  EVP_DigestUpdate(ctx_, data.data(), data.size());
}

Sha256Digest Sha256::Final() {
  Sha256Digest out;
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_, out.data(), &len);
  return out;
}

Sha256Digest Sha256Of(std::span<const uint8_t> data) {
  Sha256 h;
  h.Update(data);
  return h.Final();
}

}  // namespace tavry::base
