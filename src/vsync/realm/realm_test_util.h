// Fixed organisations and inputs for the organisation records' tests.
#ifndef TAVRY_VSYNC_REALM_REALM_TEST_UTIL_H_
#define TAVRY_VSYNC_REALM_REALM_TEST_UTIL_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "vsync/keys/key_test_util.h"
#include "vsync/realm/realm.h"

namespace tavry::vsync::testing {

inline const VaultID kRealmVault = Seq<16>(100);
inline const VaultID kOtherVault = Seq<16>(120);
inline constexpr int64_t kUntil = 1700000000000;
inline constexpr int64_t kClaimTime = 1690000000000;

// Generation 0 of seed 00 01 .. 1f.
inline Realm Founding() {
  Realm realm;
  realm.seed = base::Key32(Seq<32>(0));
  return realm;
}

// Generation `gen` of seed 20 21 .. 3f with Founding's names and root seed.
inline Realm Later(uint32_t gen = 1) {
  Realm realm;
  realm.seed = base::Key32(Seq<32>(32));
  realm.gen = gen;
  realm.names = {Founding().ID32(), Founding().ListID()};
  realm.root = Founding().seed;
  return realm;
}

// The claimer key of seed 40 41 .. 5f.
inline base::SecretArray<64> Claimer() { return base::Ed25519FromSeed(Seq<32>(64)).priv; }
inline PubKey ClaimerPub() { return base::Ed25519FromSeed(Seq<32>(64)).pub; }

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_REALM_REALM_TEST_UTIL_H_
