/*
 * Checks which source SeamVerifier answers from, first with published keys alone, then with a
 * membership in front. The key bytes tell the sources apart: 0x51 comes from the membership, 0x22
 * was published.
 */
#include "reconcile/coordinator/seam_verifier.h"

#include <gtest/gtest.h>

#include <set>

namespace tavry::reconcile {
namespace {

// A membership that has records of some devices and gives keys only to the signing ones.
class Records final : public vsync::Verifier {
 public:
  std::optional<vsync::PubKey> SigningKey(const vsync::DeviceID& device) const override {
    return signing.contains(device) ? std::optional(vsync::PubKey{0x51}) : std::nullopt;
  }
  // A revoked device is known yet has no signing key, the combination that keeps the published
  // keys from answering for it.
  bool Knows(const vsync::DeviceID& device) const override {
    return signing.contains(device) || revoked.contains(device);
  }
  std::set<vsync::DeviceID> signing, revoked;
};

vsync::DeviceID Device(uint8_t b) {
  vsync::DeviceID d{};
  d.fill(b);
  return d;
}

TEST(SeamVerifier, TheVaultsOwnKeysSpeakOnlyWhereTheMembershipKnowsNothing) {
  const vsync::DeviceID own = Device(1), newcomer = Device(2), member = Device(3),
                        revoked = Device(4);
  vsync::DeviceKeys keys;
  // All four devices get a published key, so a missing answer for one of them later is the
  // membership's doing.
  for (const vsync::DeviceID& d : {own, newcomer, member, revoked}) {
    keys.Publish(d, vsync::PubKey{0x22});
  }
  Records membership;
  membership.signing = {member};
  // `own` is listed as revoked too, so its row passes only through the exception for this device's
  // own changes.
  membership.revoked = {revoked, own};
  SeamVerifier verifier(&keys);
  // Before a membership is attached, every published key stands.
  EXPECT_TRUE(verifier.SigningKey(revoked).has_value());

  verifier.Use(&membership, own);
  struct Row {
    const char* name;
    vsync::DeviceID device;
    std::optional<vsync::PubKey> key;
  };
  const Row rows[] = {
      {"a member's device: the membership's key", member, vsync::PubKey{0x51}},
      {"a device not known yet: the published key", newcomer, vsync::PubKey{0x22}},
      {"a revoked device: none, whatever was published", revoked, std::nullopt},
      {"this device, for its own changes: its own key", own, vsync::PubKey{0x22}},
      {"a device nobody published: none", Device(9), std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(verifier.SigningKey(row.device), row.key) << row.name;
  }
  // The membership gives no signing key for the device but knows it, so the published keys are not
  // even asked to vouch.
  EXPECT_FALSE(verifier.Vouches(revoked, vsync::UserID16{}));
}

}  // namespace
}  // namespace tavry::reconcile
