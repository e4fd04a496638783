// The vault check's audit of the founders a membership claims against the pinned one, and the
// owner's repair that takes the membership up again from the node.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/crypto.h"
#include "doctor/doctor_test_util.h"
#include "doctor/in_app.h"
#include "doctor/report.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_lab_test_util.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/values.h"
#include "reconcile/authority/scope_authorizer.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "syncround/devices_test_util.h"
#include "twodev/device.h"
#include "vident/roots.h"
#include "vsync/ids/note_ids.h"

namespace tavry::doctor {
namespace {

using reconcile::Coordinator;

// Merges a claim of a newly made founder into the vault's home membership, as a copy of the
// document made elsewhere would bring it.
void ClaimAnotherFounder(Coordinator& vault) {
  const base::Ed25519Pair other = base::Ed25519Random();
  crdt::Doc rival = crdt::Doc::New();
  ASSERT_TRUE(
      notedoc::SetFounder(rival, notedoc::ByteString(other.pub.begin(), other.pub.end())).ok());
  ASSERT_TRUE(vault.records()
                  .EditManifest([&](crdt::Doc& doc) -> base::Result<bool> {
                    TAVRY_RETURN_IF_ERROR(doc.Merge(rival));
                    return true;
                  })
                  .ok());
}

const Finding* FounderFinding(const Report& r) { return FirstOfKind(r, "founder-mismatch"); }

// Without a node the claim is found against the pin and not offered as a repair.
TEST(FounderAudit, AClaimBesideThePinIsFound) {
  reconcile::TestDir dir;
  ASSERT_TRUE(twodev::MakeDevices({dir.root()}).ok());
  membership::LabVault owner("O1", dir, vident::NewRoot().value());
  owner.rights->AdoptMembershipNow();
  auto clean = CheckVault(*owner.vault);
  ASSERT_TRUE(clean.ok() && clean->checked);
  EXPECT_EQ(FounderFinding(*clean), nullptr) << ReportJson(*clean);

  ClaimAnotherFounder(*owner.vault);
  auto r = CheckVault(*owner.vault);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  ASSERT_TRUE(r->checked) << r->error;
  const Finding* found = FounderFinding(*r);
  ASSERT_NE(found, nullptr) << ReportJson(*r);
  EXPECT_EQ(found->note, vsync::NoteHex(vsync::kHomeManifestID));
  EXPECT_FALSE(found->repairable) << "no node";
}

class FounderRepair : public syncround::testing::Devices {};

// With a node whose copy never had the claim, the repair sets this device's copy aside and takes
// the membership up again from the node's, which names the pinned founder alone.
TEST_F(FounderRepair, TheMembershipComesBackFromTheNodeWithThePinnedFounderAlone) {
  const vident::Root owner = vident::NewRoot().value();
  attach_more_ = [&](Coordinator& vault, reconcile::VaultSeams& seams,
                     syncround::testing::Device& d) {
    membership::AttachPersonRights(owner, d.dir.hidden(), vault, seams);
  };
  tcp_ = true;  // the node comes back on the same port, with what it held
  Make(1);
  Coordinator& vault = *dev(0).vault;
  membership::HomeRights* rights = membership::HomeRights::Of(vault);
  rights->AdoptMembershipNow();
  ASSERT_TRUE(Round(0).ok());
  // The claim stays on this device: the node is down while it is written, and back it keeps
  // no push.
  node_.reset();
  ClaimAnotherFounder(vault);
  devnode::Faults keeps_nothing;
  keeps_nothing.forget_puts = true;
  StartNode(keeps_nothing);

  auto before = CheckVault(vault);
  ASSERT_TRUE(before.ok() && before->checked);
  const Finding* found = FounderFinding(*before);
  ASSERT_NE(found, nullptr) << ReportJson(*before);
  EXPECT_TRUE(found->repairable);

  auto repaired = RepairVault(vault);
  ASSERT_TRUE(repaired.ok()) << repaired.error().Text();
  EXPECT_TRUE(repaired->failed.empty()) << repaired->failed.front().detail;
  auto after = CheckVault(vault);
  ASSERT_TRUE(after.ok() && after->checked);
  EXPECT_EQ(FounderFinding(*after), nullptr) << ReportJson(*after);
  const auto doc = vault.records().PeekScopeManifest(vault.VaultId());
  ASSERT_TRUE(doc.ok());
  EXPECT_TRUE(reconcile::FounderClaimsOnly(**doc, *rights->Pins().Pinned(vault.VaultId())));
}

}  // namespace
}  // namespace tavry::doctor
