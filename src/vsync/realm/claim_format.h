// The vault claim's four forms and the messages their signatures cover. A claim is bound to one
// 16-byte vault id; the forms are told apart by length and, for the two that begin "RC", by the
// version byte at offset 2. Integers are big-endian; times are signed 64-bit Unix milliseconds.
//
// Messages:
//   M0          "tavry/realm-claim/v1" 0x00 vault(16)                                 37 bytes
//   M1          M0 claim-time(8)                                                      45 bytes
//   claim cert  "tavry/realm/claim-cert/v1" 0x00 claimer(32) until(8)                 66 bytes
//   gen cert    "tavry/realm/gen-cert/v1" 0x00 realm(32) gen(4) gen-sign-pub(32)      92 bytes
//
// Form A, 96 bytes, generation 0, signed by the organisation key:
//   0 realm(32)  32 sig over M0 (64)
// Form B, 208 bytes, generation 0, an administrator's claimer key certified by the organisation:
//   0 realm(32)  32 claim cert by realm (64)  96 until(8)  104 claimer(32)  136 time(8)
//   144 sig by claimer over M1 (64)
// Form C, 199 bytes, "RC" version 2, a later generation signed by its own signing key:
//   0 "RC"  2 version  3 realm(32)  35 gen(4)  39 gen-sign-pub(32)  71 gen cert (64)
//   135 sig by gen key over M0 (64)
// Form D, 311 bytes, "RC" version 3, a later generation's certified claimer key:
//   0..135 as form C (version 3)  135 claim cert by gen key (64)  199 until(8)  207 claimer(32)
//   239 time(8)  247 sig by claimer over M1 (64)
#ifndef TAVRY_VSYNC_REALM_CLAIM_FORMAT_H_
#define TAVRY_VSYNC_REALM_CLAIM_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync::claim_format {

inline constexpr std::string_view kClaimLabel = "tavry/realm-claim/v1";
inline constexpr std::string_view kClaimCertLabel = "tavry/realm/claim-cert/v1";
inline constexpr std::string_view kGenCertLabel = "tavry/realm/gen-cert/v1";

inline constexpr size_t kFormA = 96;
inline constexpr size_t kFormB = 208;
inline constexpr size_t kFormC = 199;
inline constexpr size_t kFormD = 311;
inline constexpr uint8_t kVersionC = 2;
inline constexpr uint8_t kVersionD = 3;

// Form A, and the organisation key of form B.
inline constexpr size_t kARealm = 0;
inline constexpr size_t kASig = 32;

// Forms C and D.
inline constexpr size_t kRCVersion = 2;
inline constexpr size_t kRCRealm = 3;
inline constexpr size_t kRCGen = 35;
inline constexpr size_t kRCGenKey = 39;
inline constexpr size_t kRCGenCert = 71;
inline constexpr size_t kCSig = 135;

// Where the certified claimer's fields stand in forms B and D.
struct CertifiedFields {
  size_t cert;     // the claim certificate (64)
  size_t until;    // its end (8)
  size_t claimer;  // the claimer's public key (32)
  size_t time;     // the claim time (8)
  size_t sig;      // the claimer's signature over M1 (64)
};
inline constexpr CertifiedFields kFormBFields{32, 96, 104, 136, 144};
inline constexpr CertifiedFields kFormDFields{135, 199, 207, 239, 247};

// Whether `claim` has the length and "RC" version of form C or form D.
bool IsGenForm(base::ByteSpan claim);

std::vector<uint8_t> ClaimMessage(const VaultID& vault);
// `time` is the claim time's 8 bytes as they stand in a claim.
std::vector<uint8_t> TimedClaimMessage(const VaultID& vault, base::ByteSpan time);
// `until` is the end time's 8 bytes.
std::vector<uint8_t> ClaimCertMessage(base::ByteSpan claimer, base::ByteSpan until);
// `gen` is the generation's 4 bytes.
std::vector<uint8_t> GenCertMessage(base::ByteSpan realm, base::ByteSpan gen,
                                    base::ByteSpan gen_key);

inline int64_t ReadTime(base::ByteSpan claim, size_t at) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = v << 8 | claim[at + i];
  return int64_t(v);
}
inline uint32_t ReadGen(base::ByteSpan claim) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | claim[kRCGen + i];
  return v;
}

}  // namespace tavry::vsync::claim_format

#endif  // TAVRY_VSYNC_REALM_CLAIM_FORMAT_H_
