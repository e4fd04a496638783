#include "reconcile/authority/membership_repairs.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/header.h"
#include "reconcile/authority/authority_test_util.h"
#include "reconcile/authority/lab_node_test_util.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

using testing::Arrival;
using testing::AuthorityLab;
using testing::LabJudge;

notedoc::ByteString Pub(const base::Ed25519Pair& key) {
  return notedoc::ByteString(key.pub.begin(), key.pub.end());
}

// A base of the home membership document founded by `who` alone.
Arrival FoundedBase(const AuthorityLab& lab, const testing::LabPerson& who) {
  crdt::Doc doc = crdt::Doc::New();
  EXPECT_TRUE(notedoc::SetFounder(doc, Pub(who.keys)).ok());
  return lab.Base(doc, who.device, who.user, vsync::kHomeManifestID);
}

// The open vault as the founder repair sees it: a round is a pull from the node.
class LabVault final : public RepairContext {
 public:
  std::string CloudDial() const override { return dial; }
  base::Result<void> BucketRoundNow() override { return round(); }
  void RefreshManifestCache() override { ++refreshed; }
  void AdoptMembershipNow() override { ++adopted; }
  std::string SalvageDirForCut(const vsync::NoteID& note) override {
    return "/v/.tavry/salvage/" + vsync::NoteHex(note);
  }

  std::string dial;
  std::function<base::Result<void>()> round = [] { return base::Ok(); };
  int refreshed = 0, adopted = 0;
};

// Two bases naming other founders stored in the home document: one finding with their number,
// none for the shared scope's document; the repair sets both aside and the audit finds none.
TEST(MembershipRepairs, RefusedBasesAreCountedPerDocumentAndSetAside) {
  const AuthorityLab lab;
  std::unique_ptr<LabJudge> judge = lab.JudgeFor(&lab.olga);
  for (const Arrival& b : {FoundedBase(lab, lab.forger), FoundedBase(lab, lab.rita)}) {
    ASSERT_TRUE(judge->blobs().Put(b.key, b.chunk).ok());
  }
  const std::vector<vsync::NoteID> ids = ManifestIDs(judge->context().HeldScopes());
  ASSERT_EQ(ids,
            (std::vector<vsync::NoteID>{vsync::kHomeManifestID, vsync::ManifestID(lab.shared)}));
  VaultReport report;
  AuditRefusedBases(report, judge->store(), ids);
  ASSERT_EQ(report.findings.size(), 1u);
  const Finding& f = report.findings.front();
  EXPECT_EQ(f.kind, kRefusedBase);
  EXPECT_EQ(f.note, vsync::NoteHex(vsync::kHomeManifestID));
  EXPECT_TRUE(f.repairable);
  EXPECT_EQ(f.detail.rfind("2 stored starting point(s) of this membership name a founder", 0), 0u)
      << f.detail;

  EXPECT_TRUE(RepairRefusedBases(judge->store(), {vsync::kHomeManifestID}).empty());
  VaultReport after;
  AuditRefusedBases(after, judge->store(), ids);
  EXPECT_TRUE(after.findings.empty());
  auto doc = judge->store().Load(vsync::kHomeManifestID);
  ASSERT_TRUE(doc.ok());
  EXPECT_TRUE(FounderClaimsOnly(*doc, Pub(lab.olga.keys)));
}

// Without a pinned founder or a node nothing is set aside; the node's copy naming another
// founder too is set aside again and the earlier copy comes back, with the failure said.
TEST(MembershipRepairs, TheFounderRepairPutsTheEarlierCopyBackWhenTheNodesIsNoBetter) {
  const AuthorityLab lab;
  testing::LabNode node(*lab.ring);
  ASSERT_TRUE(node.peer()) << node.error();
  CloudBlobPeer& peer = *node.peer();
  const Arrival rival = lab.Edit(
      crdt::Doc::New(), lab.forger.device, lab.forger.user, vsync::kHomeManifestID,
      [&](crdt::Doc& doc) { ASSERT_TRUE(notedoc::SetFounder(doc, Pub(lab.forger.keys)).ok()); });
  ASSERT_TRUE(peer.Put(rival.key, rival.chunk).ok());

  std::unique_ptr<LabJudge> judge = lab.JudgeFor(&lab.olga);
  vsync::BucketSync sync(judge->store());
  LabVault vault;
  // A refused chunk ends only its note's part of the round, as in the vault's own rounds.
  vault.round = [&]() -> base::Result<void> {
    (void)sync.SyncBlobs(peer);
    return base::Ok();
  };
  const std::optional<notedoc::ByteString> pin = judge->context().FounderPin(lab.home);
  EXPECT_TRUE(RepairFounderMismatch(pin, vault, judge->store()).empty()) << "no node";
  vault.dial = node.address();
  EXPECT_TRUE(RepairFounderMismatch(std::nullopt, vault, judge->store()).empty()) << "no pin";
  EXPECT_EQ(vault.refreshed, 0);

  const std::vector<RepairFailure> failed = RepairFounderMismatch(pin, vault, judge->store());
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].path, vsync::NoteHex(vsync::kHomeManifestID));
  EXPECT_EQ(failed[0].detail,
            "the membership could not be fetched again: the node's copy names another founder too");
  EXPECT_EQ(vault.refreshed, 1);
  EXPECT_EQ(vault.adopted, 0);
  auto doc = judge->store().Load(vsync::kHomeManifestID);
  ASSERT_TRUE(doc.ok()) << doc.error().Text();
  EXPECT_TRUE(FounderClaimsOnly(*doc, Pub(lab.olga.keys)));
  EXPECT_EQ(doc->Heads(), lab.manifest().Heads());
}

}  // namespace
}  // namespace tavry::reconcile
