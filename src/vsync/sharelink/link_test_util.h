// Fixed links for tests, fuzzing and benchmarks: a signed one-scope body with every optional
// field, the pointer to it, and a crypto whose salts and nonces are fixed.
#ifndef TAVRY_VSYNC_SHARELINK_LINK_TEST_UTIL_H_
#define TAVRY_VSYNC_SHARELINK_LINK_TEST_UTIL_H_

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "vsync/sharelink/link_body.h"
#include "vsync/sharelink/link_grant.h"
#include "vsync/sharelink/link_seal.h"

namespace tavry::vsync::testing {

inline base::Ed25519Pair AdmitterPair() {
  std::array<uint8_t, 32> seed;
  seed.fill(0x07);
  return base::Ed25519FromSeed(seed);
}

inline constexpr ScopeID kLinkScope = {0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C,
                                       0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C};

template <size_t N>
std::array<uint8_t, N> Filled(uint8_t b) {
  std::array<uint8_t, N> out;
  out.fill(b);
  return out;
}

inline LinkGrant SignedGrant(const ScopeID& scope, std::string role, std::string person,
                             int64_t redeem_by) {
  LinkGrant g{.admitter = Filled<16>(0xAD),
              .role = std::move(role),
              .redeem_by = redeem_by,
              .link = LinkID{Filled<16>(0x1D)},
              .person = std::move(person),
              .sig = {}};
  return *SignLinkGrant(AdmitterPair().priv.span(), scope, g);
}

// A one-scope writer link for a named person, with bucket admin, claim and founder.
inline LinkBody FullScopeBody() {
  LinkBody b;
  b.scope = kLinkScope;
  b.key = base::Key32(Filled<32>(0x4B));
  b.grant = SignedGrant(kLinkScope, "writer", "ana@example.org", 1'900'000'000'000);
  b.limited = true;
  b.gen = 3;
  b.vault_id = Filled<16>(0x7A);
  b.realm_claim = std::vector<uint8_t>(40, 0xC1);
  b.bucket_admin = std::vector<uint8_t>(32, 0xBA);
  b.bucket_admin_from = 2;
  b.name = "Field notes";
  b.node = "relay.example.org";
  b.ws_port = 8443;
  b.founder = std::vector<uint8_t>(32, 0xF0);
  return b;
}

// The pointer a user receives for FullScopeBody.
inline LinkBody PointerBody() {
  LinkBody b;
  b.envelope = true;
  b.grant.link = LinkID{Filled<16>(0x1D)};
  b.grant.redeem_by = 1'900'000'000'000;
  b.envelope_key = base::Key32(Filled<32>(0xE7));
  b.node = "relay.example.org";
  b.ws_port = 8443;
  return b;
}

// Each draw of randomness fills with one byte, 0x11 for the first, 0x22 for the second and so
// on; the real stretching, counted in `*stretches` when given.
inline LinkCrypto FixedCrypto(int* stretches = nullptr) {
  auto draws = std::make_shared<int>(0);
  return LinkCrypto{[draws](std::span<uint8_t> out) -> base::Result<void> {
                      std::fill(out.begin(), out.end(), uint8_t(0x11 * ++*draws));
                      return base::Ok();
                    },
                    [stretches](std::string_view password, base::ByteSpan salt) {
                      if (stretches != nullptr) ++*stretches;
                      return StretchLinkPassword(password, salt);
                    }};
}

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_SHARELINK_LINK_TEST_UTIL_H_
