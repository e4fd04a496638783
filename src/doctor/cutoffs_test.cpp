// Members removed without a cutoff: who is listed and who may record one, the in-app check's
// finding, and the repair that records the cutoff late.
#include "doctor/cutoffs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/clock.h"
#include "doctor/doctor_test_util.h"
#include "doctor/in_app.h"
#include "membership/scopes/scope_registry.h"
#include "membership/scopes/scope_vault_test_util.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_lab_test_util.h"
#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/put_scope_notes.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/coordinator/check_door.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "syncround/devices_test_util.h"
#include "twodev/device.h"
#include "vident/roots.h"
#include "vsync/ids/note_ids.h"

namespace tavry::doctor {
namespace {

using notedoc::testing::Cast;
using reconcile::CheckDoor;
using reconcile::Coordinator;

TEST(Cutoffs, WhoIsListedAndWhoMayCutThemOff) {
  Cast cast;
  crdt::Doc doc = cast.Manifest();
  // The writer and the reader are both removed by the admin, and only the reader is given a cutoff
  // below, so the two differ in just what RemovedWithoutCutoff looks for.
  ASSERT_TRUE(
      notedoc::RemoveMemberBy(doc, cast.writer.id, cast.admin.id, 5000, cast.admin.priv()).value());
  ASSERT_TRUE(
      notedoc::RemoveMemberBy(doc, cast.reader.id, cast.admin.id, 5001, cast.admin.priv()).value());
  ASSERT_TRUE(notedoc::SetCutoffBy(doc, cast.reader.id, {{cast.note_a, std::string(64, 'a')}},
                                   cast.admin.id, cast.admin.priv())
                  .value());
  // A removal nobody may make does not stand, so there is nobody to cut off.
  (void)notedoc::RemoveMemberBy(doc, cast.admin.id, cast.forger.id, 5002, cast.forger.priv());
  // Leaves out the reader, who has a cutoff, and the admin, whom the forger tried to remove.
  EXPECT_EQ(RemovedWithoutCutoff(doc), std::vector<std::string>{cast.writer.id});

  // The rows cover the conditions of MayCutOff one after another: rank, a signer who is no longer
  // active, and a signer or a removed member the document does not list. Whether a cutoff is
  // already recorded plays no part, which is why the reader can stand in a row.
  struct Case {
    const char* name;
    std::string signer, removed;
    bool may;
  } cases[] = {
      {"an owner", cast.owner.id, cast.writer.id, true},
      {"an admin", cast.admin.id, cast.writer.id, true},
      {"an admin, of an owner", cast.admin.id, cast.owner.id, false},
      {"a removed writer", cast.writer.id, cast.reader.id, false},
      {"no member", cast.forger.id, cast.writer.id, false},
      {"of no member", cast.owner.id, cast.forger.id, false},
  };
  for (const Case& c : cases) EXPECT_EQ(MayCutOff(doc, c.signer, c.removed), c.may) << c.name;

  // An admitter removed since may no longer record one.
  ASSERT_TRUE(
      notedoc::RemoveMemberBy(doc, cast.admin.id, cast.owner.id, 5003, cast.owner.priv()).value());
  // Losing the right to record does not undo what the admin did while active: the writer's removal
  // still stands, so the writer stays listed next to the admin. The expected list relies on the
  // ids coming out in ascending order.
  EXPECT_FALSE(MayCutOff(doc, cast.admin.id, cast.writer.id));
  EXPECT_EQ(RemovedWithoutCutoff(doc), (std::vector<std::string>{cast.admin.id, cast.writer.id}));
}

// Admits a writer and removes them at once, as a device that records no cutoff would; their id.
std::string RemoveAWriterWithoutCutoff(membership::HomeRights& rights, const vident::User& me) {
  // A fixed id of 32 hex digits, 31 zeros and a 7, so the shortened form in the finding's text is
  // known beforehand: "0000 0000".
  const std::string writer = std::string(31, '0') + "7";
  const base::Result<bool> edited =
      rights.EditStatements(std::nullopt, [&](crdt::Doc& doc) -> base::Result<bool> {
        // One clock reading serves both times, putting the admission 10 ms before the removal
        // however fast the edit runs.
        const int64_t now = base::NowUnixMillis();
        TAVRY_RETURN_IF_ERROR(notedoc::PutMember(doc, {.id = writer,
                                                       .sign_pub = notedoc::ByteString(32, 7),
                                                       .role = "writer",
                                                       .added_by = me.id.Hex(),
                                                       .added_at = now - 10}));
        // Ends the edit with the removal and no SetCutoffBy after it, which leaves just the state
        // the check has to find.
        return notedoc::RemoveMemberBy(doc, writer, me.id.Hex(), now, me.sign_priv.span());
      });
  EXPECT_TRUE(edited.ok()) << edited.error().Text();
  return writer;
}

// The owner removes a writer as a device that records no cutoff would; the check names them, and
// the repair records the cutoff at the notes' heads this device holds.
TEST(Cutoffs, TheCheckFindsAMemberRemovedWithoutOneAndTheRepairRecordsIt) {
  reconcile::TestDir dir;
  ASSERT_TRUE(twodev::MakeDevices({dir.root()}).ok());
  membership::LabVault owner("O1", dir, vident::NewRoot().value());
  owner.rights->AdoptMembershipNow();
  // Written before the removal, so there is a note whose heads the late cutoff has to include; its
  // id is looked up at the end.
  ASSERT_TRUE(owner.vault->edits().CreateNote("a.md", "# A\n\nwritten before they left\n").ok());
  owner.vault->Checkpoint();

  const std::string writer = RemoveAWriterWithoutCutoff(*owner.rights, owner.identity->user);

  // The failure message reads the report only when there is one, since a failed result has no
  // `error` field to show.
  auto before = CheckVault(*owner.vault);
  ASSERT_TRUE(before.ok() && before->checked) << (before.ok() ? before->error : "");
  const Finding* found = FirstOfKind(*before, kRemovedWithoutCutoff);
  ASSERT_NE(found, nullptr) << ReportJson(*before);
  EXPECT_EQ(found->note, vsync::NoteHex(vsync::kHomeManifestID));
  EXPECT_TRUE(found->repairable);
  // Compares the whole text, which pins the count, the shortened id and the ending chosen for a
  // repairable finding.
  EXPECT_EQ(found->detail,
            "1 removed member(s) carry no cutoff (0000 0000): every device refuses all they "
            "wrote, the history the vault had merged before they left included, and everything "
            "built on it. Repairing records a cutoff at the history this device holds after a "
            "sync.");

  // Someone with no member id here cannot record one.
  Report stranger;
  // Runs the audit directly on the same store and ring with a `member_in` that knows nobody. The
  // finding must still appear; only its repairable mark and the last sentence change.
  AuditCutoffs(stranger, reconcile::CheckDoor::Docs(*owner.vault),
               reconcile::CheckDoor::Ring(*owner.vault),
               [](const vsync::ScopeID&) { return std::string(); });
  ASSERT_EQ(stranger.findings.size(), 1u);
  EXPECT_FALSE(stranger.findings[0].repairable);
  EXPECT_TRUE(stranger.findings[0].detail.ends_with(
      " Only an admitter who may remove them can record one."))
      << stranger.findings[0].detail;

  auto repaired = RepairVault(*owner.vault);
  ASSERT_TRUE(repaired.ok()) << repaired.error().Text();
  // The front element is safe to name here because gtest builds the message only when the
  // expectation fails, and then the list is not empty.
  EXPECT_TRUE(repaired->failed.empty()) << repaired->failed.front().detail;
  auto after = CheckVault(*owner.vault);
  ASSERT_TRUE(after.ok() && after->checked);
  EXPECT_EQ(FirstOfKind(*after, kRemovedWithoutCutoff), nullptr) << ReportJson(*after);

  const auto home = reconcile::CheckDoor::Docs(*owner.vault).Load(vsync::kHomeManifestID);
  ASSERT_TRUE(home.ok());
  const auto cutoffs = notedoc::Cutoffs(*home);
  ASSERT_TRUE(cutoffs.contains(writer));
  // A cutoff is keyed by note id in hex, not by path, so the path is resolved first.
  const vsync::NoteID a = *vsync::ParseNoteIDHex(*owner.vault->notes().IDForPath("a.md"));
  EXPECT_TRUE(cutoffs.at(writer).contains(vsync::NoteHex(a)));

  // Nobody left to cut off: a second recording says so.
  EXPECT_EQ(RecordLateCutoffs(*owner.vault, owner.vault->VaultId()).error().Text(),
            "no removed member here is without a cutoff");
}

// In a held shared folder the cutoff covers the notes the folder's document lists as live.
TEST(Cutoffs, AFolderMemberRemovedWithoutOneIsCutOffAtTheFoldersNotes) {
  membership::ScopeVault v;
  // Any scope other than the vault's own will do; it is what sends the code down the shared
  // folder's branch.
  const vsync::ScopeID folder{0x5c, 0x0f, 1};
  ASSERT_TRUE(v.vault->edits().CreateNote("f.md", "# F\n\nshared\n").ok());
  v.vault->Checkpoint();
  const vsync::NoteID note = *vsync::ParseNoteIDHex(*v.vault->notes().IDForPath("f.md"));
  const vident::User& me = v.identity->user;
  // The audit and the repair look only at the home and the scopes on the ring, so the folder has
  // to be held before either can see its document.
  v.Hold({folder});
  v.registry->RefreshScopes();
  // This person's public key founds the folder, and the certificates below are signed with the
  // matching private key.
  v.Scope(folder, {.founder = {me.sign_pub.begin(), me.sign_pub.end()}});
  const std::string writer = std::string(31, '0') + "8";
  // Both certified by this person, the folder's founder, as its owner's admissions are.
  const auto certified = [&](notedoc::Member m) {
    // Set before the binding is built, so the signature is made over the member with its admitter
    // filled in. The folder's id goes into the binding too, which ties the certificate to this
    // folder.
    m.added_by = me.id.Hex();
    const auto cert =
        base::Ed25519Sign(me.sign_priv.span(), notedoc::MemberBinding(base::Hex(folder), m));
    m.cert.assign(cert.begin(), cert.end());
    return m;
  };
  ASSERT_TRUE(
      v.registry
          ->EditScope(folder,
                      [&](crdt::Doc& doc) -> base::Result<bool> {
                        // The times run in order from one clock reading: the owner at 20 ms
                        // before, the writer at 10 ms before, the removal at `now`.
                        const int64_t now = base::NowUnixMillis();
                        TAVRY_RETURN_IF_ERROR(notedoc::PutMember(
                            doc, certified({.id = me.id.Hex(),
                                            .sign_pub = {me.sign_pub.begin(), me.sign_pub.end()},
                                            .role = "owner",
                                            .added_at = now - 20})));
                        TAVRY_RETURN_IF_ERROR(notedoc::PutMember(
                            doc, certified({.id = writer,
                                            .sign_pub = notedoc::ByteString(32, 7),
                                            .role = "writer",
                                            .added_at = now - 10})));
                        // Puts the note on the folder's own list. Without this entry CutoffNotes
                        // would find nothing to cover for the folder and the size check at the end
                        // would fail.
                        TAVRY_RETURN_IF_ERROR(notedoc::PutScopeNotes(
                            doc, {{vsync::NoteHex(note), "direct", {}, {}, {}}}, now));
                        return notedoc::RemoveMemberBy(doc, writer, me.id.Hex(), now,
                                                       me.sign_priv.span());
                      })
          .ok());

  auto before = CheckVault(*v.vault);
  ASSERT_TRUE(before.ok() && before->checked);
  const Finding* found = FirstOfKind(*before, kRemovedWithoutCutoff);
  ASSERT_NE(found, nullptr) << ReportJson(*before);
  // The finding must name the folder's document and not the home one, since the repair picks the
  // scope by this id.
  EXPECT_EQ(found->note, vsync::NoteHex(vsync::ManifestID(folder)));
  EXPECT_TRUE(found->repairable) << found->detail;

  auto repaired = RepairVault(*v.vault);
  ASSERT_TRUE(repaired.ok()) << repaired.error().Text();
  EXPECT_TRUE(repaired->failed.empty()) << repaired->failed.front().detail;
  const auto doc = reconcile::CheckDoor::Docs(*v.vault).Load(vsync::ManifestID(folder));
  ASSERT_TRUE(doc.ok());
  const auto cutoffs = notedoc::Cutoffs(*doc);
  ASSERT_TRUE(cutoffs.contains(writer));
  // Exactly one entry shows that the folder's list was used; the home rule would have taken every
  // stored note.
  EXPECT_EQ(cutoffs.at(writer).size(), 1u) << "only the folder's note";
  EXPECT_TRUE(cutoffs.at(writer).contains(vsync::NoteHex(note)));
}

bool NamesACutoff(const std::vector<Finding>& findings) {
  // An empty list answers false, so this also serves when nothing at all remains.
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& f) { return f.kind == kRemovedWithoutCutoff; });
}

class CutoffsAtNode : public syncround::testing::Devices {};

// With a node the cutoff is taken after a round with it; a node that cannot be reached leaves the
// member without one and says why.
TEST_F(CutoffsAtNode, TheCutoffWaitsForARoundWithTheNode) {
  const vident::Root person = vident::NewRoot().value();
  // Has to be set before Make builds the device: the reference to its HomeRights taken below needs
  // the rights attached to the vault by then.
  attach_more_ = [&](Coordinator& vault, reconcile::VaultSeams& seams,
                     syncround::testing::Device& d) {
    membership::AttachPersonRights(person, d.dir.hidden(), vault, seams);
  };
  tcp_ = true;  // the node comes back on the same port
  Make(1);
  Coordinator& vault = *dev(0).vault;
  membership::HomeRights& rights = *membership::HomeRights::Of(vault);
  rights.AdoptMembershipNow();
  ASSERT_TRUE(vault.edits().CreateNote("a.md", "# A\n").ok());
  vault.Checkpoint();
  const std::string writer = RemoveAWriterWithoutCutoff(rights, rights.Identity()->user);

  // Takes the node away while the vault is still set up to dial it, so RecordLateCutoffs must stop
  // at the round instead of using the heads it has.
  node_.reset();
  auto unreached = RepairVault(vault);
  // The repair as a whole still succeeds; the node that cannot be reached shows up as one failure,
  // for the home document.
  ASSERT_TRUE(unreached.ok()) << unreached.error().Text();
  ASSERT_EQ(unreached->failed.size(), 1u) << RepairResultJson(*unreached);
  EXPECT_EQ(unreached->failed[0].path, vsync::NoteHex(vsync::kHomeManifestID));
  EXPECT_TRUE(unreached->failed[0].detail.starts_with(
      "no cutoff could be recorded: cannot take a shared cutoff: "))
      << unreached->failed[0].detail;
  // The member must still be reported, which shows that nothing was recorded from this device's
  // heads alone.
  EXPECT_TRUE(NamesACutoff(unreached->remaining));

  StartNode();
  // The same call on the same vault, with no new removal in between: a repair that failed for want
  // of the node can be run again once it is back.
  auto repaired = RepairVault(vault);
  ASSERT_TRUE(repaired.ok()) << repaired.error().Text();
  EXPECT_TRUE(repaired->failed.empty()) << repaired->failed.front().detail;
  EXPECT_FALSE(NamesACutoff(repaired->remaining));
  // Reads the stored document itself, so the result does not rest only on the finding having gone.
  EXPECT_TRUE(
      notedoc::Cutoffs(*CheckDoor::Docs(vault).Load(vsync::kHomeManifestID)).contains(writer));
}

}  // namespace
}  // namespace tavry::doctor
