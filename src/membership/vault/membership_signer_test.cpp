// Under which identity each kind of document is signed, and that the signature is that
// identity's device's.
#include "membership/vault/membership_signer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/crypto.h"
#include "vident/roots.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

// Two such ids order as their fill bytes do: Filled(0x20) is smaller than Filled(0x30). Notes,
// vaults and devices take their ids from here too.
vsync::ScopeID Filled(uint8_t b) {
  vsync::ScopeID id{};
  id.fill(b);
  return id;
}

// The home device key is a random pair, not one derived from the root, so a signature made with a
// derived key cannot pass for one made with the home key.
struct Fixture {
  Fixture() {
    identity->root = vident::NewRoot().value();
    identity->user = vident::DeriveUser(identity->root, home, 0);
    const base::Ed25519Pair pair = base::Ed25519Random();
    identity->device = vident::DeviceKey{pair.pub, pair.priv};
    identity->device_id = Filled(0xd0);
    // This single head is what each attribution in the test has to name.
    cache.Replace({}, {vsync::Hash32{7}});
  }
  // The vault holding a shared scope: its first byte flipped; this device's id there likewise.
  static std::pair<vsync::VaultID, vsync::DeviceID> VaultOf(const vsync::ScopeID& scope) {
    vsync::VaultID vault = scope;
    // Scope 0x20 repeated gives a vault starting 0xdf and then 0x20, and a device id of 0xd1 bytes
    // with 0x20 second. That vault differs from home, so the signer has to derive an identity
    // instead of reusing the home one.
    vault[0] ^= 0xff;
    vsync::DeviceID device = Filled(0xd1);
    device[1] = scope[1];
    return {vault, device};
  }
  // The carriers are copied into the lambda, but `held` is read through the fixture and the signer
  // refers to its cache, so the fixture must outlive the signer.
  MembershipSigner Signer(std::vector<vsync::ScopeID> carriers) {
    return MembershipSigner(
        identity, cache, home,
        SigningScopes{.carrying = [carriers](const vsync::NoteID&) { return carriers; },
                      .held = [this] { return held; },
                      .vault_of = VaultOf});
  }

  vsync::VaultID home = Filled(0x40);
  std::shared_ptr<VaultIdentity> identity = std::make_shared<VaultIdentity>();
  MembershipVerifier cache;
  std::vector<vsync::ScopeID> held = {Filled(0x20), Filled(0x30)};
};

TEST(MembershipSigner, SigningScopesAndIdentities) {
  const vsync::ScopeID a = Filled(0x20), b = Filled(0x30), gone = Filled(0x50);
  const vsync::NoteID note = Filled(0x77);
  struct Case {
    std::string name;
    vsync::NoteID doc;
    std::vector<vsync::ScopeID> carriers;
    vsync::ScopeID want;
  };
  Fixture f;
  // The two carriers are listed larger first, so taking the first one would fail. The own-document
  // and home-membership cases name a carrier that must have no influence on the result.
  const std::vector<Case> cases = {
      {"NoteCarriedByNoScope", note, {}, f.home},
      {"NoteCarriedByTwoScopesTakesTheSmaller", note, {b, a}, a},
      {"NoteCarriedByTheHomeOnly", note, {f.home}, f.home},
      {"OwnDocumentOfAHeldScope", vsync::ManifestID(b), {a}, b},
      {"OwnDocumentOfAScopeNoLongerHeld", vsync::ManifestID(gone), {}, f.home},
      {"HomeMembershipDocument", vsync::kHomeManifestID, {a}, f.home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new signer for each case starts with no derived identities: AttributionFor derives the one
    // for a shared scope, and Sign then finds it kept.
    const MembershipSigner signer = f.Signer(c.carriers);
    EXPECT_EQ(signer.SigningScopeOf(c.doc), c.want);
    const auto attribution = signer.AttributionFor(c.doc);
    ASSERT_TRUE(attribution.has_value());
    EXPECT_EQ(attribution->manifest, vsync::Heads{vsync::Hash32{7}});
    const std::vector<uint8_t> message = {1, 2, 3};
    const vsync::Signature sig = signer.Sign(message, c.doc);
    if (c.want == f.home) {
      EXPECT_EQ(attribution->user, f.identity->user.id.bytes);
      EXPECT_EQ(attribution->device, f.identity->device_id);
      EXPECT_TRUE(base::Ed25519Verify(f.identity->device.pub, message, sig));
    } else {
      const auto [vault, device] = Fixture::VaultOf(c.want);
      EXPECT_EQ(attribution->user, vident::DeriveUser(f.identity->root, vault, 0).id.bytes);
      EXPECT_EQ(attribution->device, device);
      // Derivation takes the home device id, not `device`, which is only the name the attribution
      // carries.
      const vident::DeviceKey key =
          vident::DeriveDeviceKey(f.identity->root, vault, f.identity->device_id);
      EXPECT_TRUE(base::Ed25519Verify(key.pub, message, sig));
      // Rules out a signer that names the shared scope's user but still signs with the home key.
      EXPECT_FALSE(base::Ed25519Verify(f.identity->device.pub, message, sig));
    }
  }
}

}  // namespace
}  // namespace tavry::membership
