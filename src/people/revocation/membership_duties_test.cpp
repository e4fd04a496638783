// This device's revocation found in a real vault of the rights lab: a removal spread from the
// owner takes the vault off the removed member's device once, however many tasks see it.
#include "people/revocation/membership_duties.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/clock.h"
#include "base/crypto.h"
#include "keygen/home_admin.h"
#include "keygen/home_keys.h"
#include "membership/vault/vault_lab_test_util.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/rejections.h"
#include "notedoc/manifest/safeguards.h"
#include "people/revocation/revocation_of.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_reserved.h"
#include "vsync/ids/note_ids.h"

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

// The doctor's repair, below this layer, rejects for every device through the vault's seams: signed
// by the owner, refused to a reader.
TEST(MembershipDuties, TheDoctorsRejectionsAreSignedForTheWholeVault) {
  VaultLab lab{WithDuties()};
  ASSERT_TRUE(lab.made);
  vsync::ChunkKey key;
  key.note.fill(0x3c);
  key.hash.fill(0x7d);
  auto reject = [&](LabVault& on) {
    return reconcile::Inside(*on.vault).context().seams.reject_records({key},
                                                                       reconcile::kDoctorRejects);
  };
  EXPECT_EQ(reject(lab.r1).error(), keygen::ErrOnlyOwnerOrAdmin);
  ASSERT_TRUE(reject(lab.o1).ok());
  auto home = lab.o1.vault->records().PeekManifest().value();
  const notedoc::RejectionMap got = notedoc::Rejections(*home);
  ASSERT_EQ(got.count(vsync::NoteHex(key.note)), 1u);
  const notedoc::Rejection& r = got.at(vsync::NoteHex(key.note)).at(base::Hex(key.hash));
  EXPECT_EQ(r.why, "refused by every device: the doctor's node audit");
  EXPECT_EQ(r.by, lab.o1.Id());
}

}  // namespace
}  // namespace tavry::membership
