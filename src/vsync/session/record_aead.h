// ChaCha20-Poly1305 (RFC 8439) of the record layer, keyed once for a direction's whole life: a
// record's ciphertext followed by its 16-byte tag, no associated data, a 12-byte nonce.
//
//   RecordAead seal(key, RecordAead::kSeal);
//   seal.Seal(nonce, plain, out);   // out holds plain.size() + 16 bytes
//
// Thread safety: one caller at a time.
#ifndef TAVRY_VSYNC_SESSION_RECORD_AEAD_H_
#define TAVRY_VSYNC_SESSION_RECORD_AEAD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/secret.h"

struct evp_cipher_ctx_st;

namespace tavry::vsync {

inline constexpr size_t kRecordNonceSize = 12;
using RecordNonce = std::array<uint8_t, kRecordNonceSize>;

class RecordAead {
 public:
  enum Role { kSeal, kOpen };
  RecordAead(const base::Key32& key, Role role);
  ~RecordAead();
  RecordAead(const RecordAead&) = delete;
  RecordAead& operator=(const RecordAead&) = delete;

  // Writes the ciphertext of `plain` and then the tag into `out`. REQUIRES: a kSeal instance and
  // `out` of plain.size() + 16 bytes.
  void Seal(const RecordNonce& nonce, std::span<const uint8_t> plain, std::span<uint8_t> out);
  // Opens `sealed` (ciphertext and tag) into `out`; false when the tag does not match, and then
  // `out` holds zeros. REQUIRES: a kOpen instance, `sealed` of at least 16 bytes and `out` of
  // sealed.size() - 16.
  bool Open(const RecordNonce& nonce, std::span<const uint8_t> sealed, std::span<uint8_t> out);

 private:
  evp_cipher_ctx_st* ctx_;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_SESSION_RECORD_AEAD_H_
