// The change authority as the opened vault runs it: the rights lab's devices sync through the dev
// node on loopback, each a whole vault with its home rights attached as the program attaches
// them, and every change another device signed is judged by its author's standing before it
// lands.
#include "membership/vault/vault_authority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "membership/manifest_read.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/vault_groups.h"
#include "membership/vault/vault_lab_test_util.h"
#include "notedoc/manifest/members.h"
#include "reconcile/authority/lab_node_test_util.h"
#include "reconcile/bucketpeer/bucket_arms.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

using reconcile::Inside;

// The lab's devices, each reopened with the change authority over the membership the lab made:
// every device pinned the founder as it adopted the vault.
class NodeLab : public testing::Test {
 protected:
  NodeLab()
      : lab_([this](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
          if (judged_) VaultAuthority::AttachTo(vault, seams, *HomeRights::Of(vault));
        }),
        node_(Inside(*lab_.o1.vault).keyring()) {}

  void SetUp() override {
    ASSERT_TRUE(lab_.made);
    ASSERT_NE(node_.peer(), nullptr) << node_.error();
    judged_ = true;
    for (auto& device : lab_.devices) device->Reopen();
    ASSERT_NE(VaultAuthority::Of(*lab_.o1.vault), nullptr);
  }

  // One whole round of the device's store with the vault's home bucket at the node, and what
  // landed taken up by the vault.
  void Round(LabVault& device) {
    auto peer = reconcile::CloudBlobPeer::Dial(
        node_.address(), reconcile::HomeBucketOf(Inside(*device.vault).keyring()));
    ASSERT_TRUE(peer.ok()) << peer.error().Text();
    vsync::BucketSync sync(Inside(*device.vault).docs());
    const vsync::RoundResult round = sync.SyncBlobs(**peer);
    ASSERT_TRUE(round.ok()) << device.name << ": " << round.error->Text();
    ASSERT_TRUE(device.vault->incoming().ApplyChanged(round.landed).ok()) << device.name;
  }

  // The chunks of the note the device's store refused.
  static size_t RefusedOf(LabVault& device, const vsync::NoteID& note) {
    const std::vector<vsync::RefusedChunk> refused =
        Inside(*device.vault).docs().ingest().RefusedChunks();
    return std::count_if(refused.begin(), refused.end(),
                         [&](const vsync::RefusedChunk& r) { return r.key.note == note; });
  }

  static std::string Text(LabVault& device, const std::string& rel) {
    auto text = device.vault->notes().NoteText(rel);
    return text.ok() ? *text : "<" + text.error().Text() + ">";
  }

  void SetRole(const std::string& id, const std::string& role) {
    ASSERT_TRUE(lab_.o1.rights
                    ->EditManifest([&](rights::Membership& m) -> base::Result<bool> {
                      m.members.at(id).role = role;
                      return true;
                    })
                    .ok());
  }

  // One round of the device on a thread of its own. One that has not ended within the bound
  // fails the test and ends the process: the vault it holds can be neither closed nor left.
  void RoundWithin(LabVault& device) {
    auto round = std::async(std::launch::async, [&] { Round(device); });
    if (round.wait_for(std::chrono::seconds(90)) == std::future_status::ready) return;
    ADD_FAILURE() << device.name << ": a round never ended";
    std::fflush(stdout);
    std::_Exit(1);
  }

  bool judged_ = false;
  VaultLab lab_;
  reconcile::testing::LabNode node_;
};

// The forger, a writer, is made a reader on the owner's first device; her device has not heard
// yet and edits the plan, while the owner's second device edits it too. The owner's device takes
// its own person's change and refuses hers.
TEST_F(NodeLab, DemotedMemberIsRefusedWhileTheOwnerLands) {
  ASSERT_TRUE(lab_.o1.vault->edits().CreateNote("Plan.md", "# Plan\n\nfirst\n").ok());
  for (LabVault* d : {&lab_.o1, &lab_.o2, &lab_.m1}) Round(*d);
  ASSERT_EQ(Text(lab_.m1, "Plan.md"), "# Plan\n\nfirst\n");
  const vsync::NoteID plan = *Inside(*lab_.o1.vault).index().IDForPath("Plan.md");

  SetRole(lab_.m1.Id(), "reader");
  Round(lab_.o1);
  ASSERT_TRUE(lab_.m1.vault->edits().SetNoteBody("Plan.md", "# Plan\n\nthe forger's\n").ok());
  ASSERT_TRUE(lab_.o2.vault->edits().SetNoteBody("Plan.md", "# Plan\n\nthe owner's\n").ok());
  Round(lab_.m1);
  Round(lab_.o2);
  Round(lab_.o1);
  EXPECT_EQ(Text(lab_.o1, "Plan.md"), "# Plan\n\nthe owner's\n");
  EXPECT_GE(RefusedOf(lab_.o1, plan), 1u);
}

// The reader is put into a group that may write in "Projects": her device lets her write there,
// and the owner's devices take her edit of the plan in, as the rules say, instead of refusing it.
TEST_F(NodeLab, AReaderAGroupLetsWriteInAFolderWritesThere) {
  ASSERT_TRUE(lab_.o1.vault->edits().CreateNote("Projects/Plan.md", "# Plan\n\nfirst\n").ok());
  VaultPermissions owner(*lab_.o1.vault, *lab_.o1.rights, lab_.o1.identity);
  const GroupApplied team =
      VaultGroups(owner).ApplyGroup({.id = "", .name = "Team", .people = {lab_.r1.Id()}}, false);
  ASSERT_TRUE(team.status.ok()) << team.status.error().Text();
  ASSERT_TRUE(
      owner.SetFolderGroupPermission("Projects", team.outcome.id, true, base::Role::kWriter).ok());
  for (LabVault* d : {&lab_.o1, &lab_.o2, &lab_.r1}) Round(*d);
  ASSERT_EQ(RoleOf(lab_.r1, lab_.r1.Id(), "Projects"), "writer");
  ASSERT_EQ(RoleOf(lab_.o2, lab_.r1.Id(), ""), "reader");
  const vsync::NoteID plan = *Inside(*lab_.o1.vault).index().IDForPath("Projects/Plan.md");

  ASSERT_TRUE(
      lab_.r1.vault->edits().SetNoteBody("Projects/Plan.md", "# Plan\n\nthe reader's\n").ok());
  Round(lab_.r1);
  for (LabVault* judge : {&lab_.o1, &lab_.o2}) {
    Round(*judge);
    EXPECT_EQ(Text(*judge, "Projects/Plan.md"), "# Plan\n\nthe reader's\n") << judge->name;
    EXPECT_EQ(RefusedOf(*judge, plan), 0u) << judge->name;
  }
}

// A writer's device rewrites her own role to "owner" in the home membership document: no honest
// device takes the change in, and each still reads her as the writer she was made.
TEST_F(NodeLab, ForgedMembershipChangeIsNotTakenIn) {
  const std::string before = HeadsKey(**lab_.o1.vault->records().PeekManifest());
  ForgeOn(lab_.m1, [&](crdt::Doc& d) {
    notedoc::Member m = notedoc::Members(d).at(lab_.m1.Id());
    m.role = "owner";
    ASSERT_TRUE(notedoc::PutMember(d, m).value());
  });
  Round(lab_.m1);
  for (LabVault* judge : {&lab_.o1, &lab_.o2, &lab_.a1, &lab_.r1}) {
    Round(*judge);
    EXPECT_EQ(HeadsKey(**judge->vault->records().PeekManifest()), before) << judge->name;
    EXPECT_EQ(notedoc::Members(**judge->vault->records().PeekManifest()).at(lab_.m1.Id()).role,
              "writer")
        << judge->name;
    EXPECT_EQ(RoleOf(*judge, lab_.m1.Id(), ""), "writer") << judge->name;
  }
}

// The owner's first device restarts with its home membership document in a snapshot, so the
// store checks that snapshot's signature as change authority reads the document: the writer's
// edit is judged and lands as before.
TEST_F(NodeLab, AHomeDocumentReadFromItsSnapshotStillJudges) {
  ASSERT_TRUE(lab_.o1.vault->edits().CreateNote("Plan.md", "# Plan\n\nfirst\n").ok());
  for (LabVault* d : {&lab_.o1, &lab_.m1}) Round(*d);
  ASSERT_EQ(Text(lab_.m1, "Plan.md"), "# Plan\n\nfirst\n");
  ASSERT_TRUE(Inside(*lab_.o1.vault).docs().snapshots().Snapshot(vsync::kHomeManifestID).ok());
  lab_.o1.Reopen();
  EXPECT_GT(Inside(*lab_.o1.vault).docs().SnapReads(), 0);
  ASSERT_TRUE(lab_.m1.vault->edits().SetNoteBody("Plan.md", "# Plan\n\nthe writer's\n").ok());
  Round(lab_.m1);
  RoundWithin(lab_.o1);
  EXPECT_EQ(Text(lab_.o1, "Plan.md"), "# Plan\n\nthe writer's\n");
  EXPECT_TRUE(Inside(*lab_.o1.vault).docs().blobs().GetSnapshot(vsync::kHomeManifestID).ok());
}

}  // namespace
}  // namespace tavry::membership
