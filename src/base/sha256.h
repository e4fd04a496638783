// SHA-256, one-shot or fed piece by piece (change hashes are computed over a type byte, a length
// and a body without joining them).
//
//   Sha256 h;
//   h.Update(type_byte);
//   h.Update(body);
//   Sha256Digest digest = h.Final();
//
// OpenSSL does the hashing: it uses the processor's SHA instructions where there are any, and
// every commit and every loaded chunk is hashed.
#ifndef TAVRY_BASE_SHA256_H_
#define TAVRY_BASE_SHA256_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

struct evp_md_ctx_st;

namespace tavry::base {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::span<const uint8_t> data);
  void Update(std::string_view data) {
    Update(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  }
  // REQUIRES: called once; the object is spent afterwards, until Reset.
  Sha256Digest Final();
  // Begins a new digest, whatever was fed before: a caller hashing many small inputs in a row
  // keeps one context instead of making one per input.
  void Reset();

 private:
  evp_md_ctx_st* ctx_;
};

Sha256Digest Sha256Of(std::span<const uint8_t> data);

}  // namespace tavry::base

#endif  // TAVRY_BASE_SHA256_H_
