// This device's revocation found in a real vault of the rights lab: a removal spread from the
// owner takes the vault off the removed member's device once, however many tasks see it.
#include "membership/revocation/membership_duties.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/clock.h"
#include "keygen/home_keys.h"
#include "membership/revocation/revocation_of.h"
#include "membership/vault/vault_lab_test_util.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/coordinator/records/vault_records.h"

namespace tavry::membership {
namespace {

LabAttach WithDuties() {
  return [](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
    keygen::HomeKeys::AttachTo(vault, seams);
    MembershipDuties::AttachTo(vault, seams);
  };
}

base::Result<bool> Remove(LabVault& by, LabVault& who, int64_t at) {
  return by.rights->EditStatements(std::nullopt, [&](crdt::Doc& d) {
    return notedoc::RemoveMemberBy(d, who.Id(), by.Id(), at, by.identity->user.sign_priv.span());
  });
}

TEST(MembershipDuties, ARemovalFromTheOwnerRevokesTheMemberOnceAndTheHookRunsOnce) {
  VaultLab lab{WithDuties()};
  ASSERT_TRUE(lab.made);
  // The devices trust the owner as the founder, so removals signed along its chain are proof.
  for (LabVault* d : {&lab.a1, &lab.r1}) {
    auto home = d->vault->records().PeekManifest().value();
    d->rights->Pins().Pin(notedoc::Founder(*home), d->vault->VaultId());
  }
  std::atomic<int> hooked{0};
  MembershipDuties& reader = *MembershipDuties::Of(*lab.r1.vault);
  reader.SetRevokedHook([&](const Revocation& r) {
    EXPECT_EQ(r.reason, kReasonRemoved);
    ++hooked;
  });
  // The forger's removal of the reader proves nothing.
  ASSERT_TRUE(Remove(lab.m1, lab.r1, base::NowUnixMillis() + 1000).ok());
  lab.Spread(lab.m1);
  EXPECT_FALSE(reader.Revoked());

  // Signed after the reader's latest admission.
  ASSERT_TRUE(Remove(lab.o1, lab.r1, base::NowUnixMillis() + 1000).ok());
  lab.Spread(lab.o1);
  auto got = lab.r1.vault->records().PeekManifest().value();
  EXPECT_EQ(
      RevocationOf(*got, HomeUserIDs(*lab.r1.identity), base::Hex(lab.r1.identity->device_id)),
      std::optional<std::string>(kReasonRemoved));
  EXPECT_EQ(ProofUnder(*got, lab.r1.rights->Pins().Pinned(lab.r1.vault->VaultId())), Proof::kRead);
  ASSERT_TRUE(reader.Revoked());
  EXPECT_EQ(reader.Revoked()->vault_id, base::Hex(lab.r1.vault->VaultId()));
  // Two tasks seeing the same proof at once: one record, one run of the hook.
  auto home = lab.r1.vault->records().PeekManifest().value();
  std::thread a([&] { reader.CheckRevoked(*home); });
  std::thread b([&] { reader.CheckRevoked(*home); });
  a.join();
  b.join();
  EXPECT_EQ(hooked.load(), 1);
  EXPECT_FALSE(MembershipDuties::Of(*lab.a1.vault)->Revoked()) << "the admin stays";
}

}  // namespace
}  // namespace tavry::membership
