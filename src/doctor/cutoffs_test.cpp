// Members removed without a cutoff: who is listed and who may record one, the in-app check's
// finding, and the repair that records the cutoff late.
#include "doctor/cutoffs.h"

#include <gtest/gtest.h>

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
#include "twodev/device.h"
#include "vident/roots.h"
#include "vsync/ids/note_ids.h"

namespace tavry::doctor {
namespace {

using notedoc::testing::Cast;

TEST(Cutoffs, WhoIsListedAndWhoMayCutThemOff) {
  Cast cast;
  crdt::Doc doc = cast.Manifest();
  ASSERT_TRUE(
      notedoc::RemoveMemberBy(doc, cast.writer.id, cast.admin.id, 5000, cast.admin.priv()).value());
  ASSERT_TRUE(
      notedoc::RemoveMemberBy(doc, cast.reader.id, cast.admin.id, 5001, cast.admin.priv()).value());
  ASSERT_TRUE(notedoc::SetCutoffBy(doc, cast.reader.id, {{cast.note_a, std::string(64, 'a')}},
                                   cast.admin.id, cast.admin.priv())
                  .value());
  // A removal nobody may make does not stand, so there is nobody to cut off.
  (void)notedoc::RemoveMemberBy(doc, cast.admin.id, cast.forger.id, 5002, cast.forger.priv());
  EXPECT_EQ(RemovedWithoutCutoff(doc), std::vector<std::string>{cast.writer.id});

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
  EXPECT_FALSE(MayCutOff(doc, cast.admin.id, cast.writer.id));
  EXPECT_EQ(RemovedWithoutCutoff(doc), (std::vector<std::string>{cast.admin.id, cast.writer.id}));
}

// The owner removes a writer as a device that records no cutoff would; the check names them, and
// the repair records the cutoff at the notes' heads this device holds.
TEST(Cutoffs, TheCheckFindsAMemberRemovedWithoutOneAndTheRepairRecordsIt) {
  reconcile::TestDir dir;
  ASSERT_TRUE(twodev::MakeDevices({dir.root()}).ok());
  membership::LabVault owner("O1", dir, vident::NewRoot().value());
  owner.rights->AdoptMembershipNow();
  ASSERT_TRUE(owner.vault->edits().CreateNote("a.md", "# A\n\nwritten before they left\n").ok());
  owner.vault->Checkpoint();

  const base::Ed25519Pair writer_key = base::Ed25519Random();
  const std::string writer = std::string(31, '0') + "7";
  const vident::User& me = owner.identity->user;
  ASSERT_TRUE(owner.rights
                  ->EditStatements(std::nullopt,
                                   [&](crdt::Doc& doc) -> base::Result<bool> {
                                     const int64_t now = base::NowUnixMillis();
                                     TAVRY_RETURN_IF_ERROR(notedoc::PutMember(
                                         doc, {.id = writer,
                                               .sign_pub = notedoc::ByteString(
                                                   writer_key.pub.begin(), writer_key.pub.end()),
                                               .role = "writer",
                                               .added_by = me.id.Hex(),
                                               .added_at = now - 10}));
                                     return notedoc::RemoveMemberBy(doc, writer, me.id.Hex(), now,
                                                                    me.sign_priv.span());
                                   })
                  .ok());

  auto before = CheckVault(*owner.vault);
  ASSERT_TRUE(before.ok() && before->checked) << (before.ok() ? before->error : "");
  const Finding* found = FirstOfKind(*before, kRemovedWithoutCutoff);
  ASSERT_NE(found, nullptr) << ReportJson(*before);
  EXPECT_EQ(found->note, vsync::NoteHex(vsync::kHomeManifestID));
  EXPECT_TRUE(found->repairable);
  EXPECT_EQ(found->detail,
            "1 removed member(s) carry no cutoff (0000 0000): every device refuses all they "
            "wrote, the history the vault had merged before they left included, and everything "
            "built on it. Repairing records a cutoff at the history this device holds after a "
            "sync.");

  // Someone with no member id here cannot record one.
  Report stranger;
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
  EXPECT_TRUE(repaired->failed.empty()) << repaired->failed.front().detail;
  auto after = CheckVault(*owner.vault);
  ASSERT_TRUE(after.ok() && after->checked);
  EXPECT_EQ(FirstOfKind(*after, kRemovedWithoutCutoff), nullptr) << ReportJson(*after);

  const auto home = reconcile::CheckDoor::Docs(*owner.vault).Load(vsync::kHomeManifestID);
  ASSERT_TRUE(home.ok());
  const auto cutoffs = notedoc::Cutoffs(*home);
  ASSERT_TRUE(cutoffs.contains(writer));
  const vsync::NoteID a = *vsync::ParseNoteIDHex(*owner.vault->notes().IDForPath("a.md"));
  EXPECT_TRUE(cutoffs.at(writer).contains(vsync::NoteHex(a)));

  // Nobody left to cut off: a second recording says so.
  EXPECT_EQ(RecordLateCutoffs(*owner.vault, owner.vault->VaultId()).error().Text(),
            "no removed member here is without a cutoff");
}

// In a held shared folder the cutoff covers the notes the folder's document lists as live.
TEST(Cutoffs, AFolderMemberRemovedWithoutOneIsCutOffAtTheFoldersNotes) {
  membership::ScopeVault v;
  const vsync::ScopeID folder{0x5c, 0x0f, 1};
  ASSERT_TRUE(v.vault->edits().CreateNote("f.md", "# F\n\nshared\n").ok());
  v.vault->Checkpoint();
  const vsync::NoteID note = *vsync::ParseNoteIDHex(*v.vault->notes().IDForPath("f.md"));
  const vident::User& me = v.identity->user;
  v.Hold({folder});
  v.registry->RefreshScopes();
  v.Scope(folder, {.founder = {me.sign_pub.begin(), me.sign_pub.end()}});
  const std::string writer = std::string(31, '0') + "8";
  // Both certified by this person, the folder's founder, as its owner's admissions are.
  const auto certified = [&](notedoc::Member m) {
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
  EXPECT_EQ(found->note, vsync::NoteHex(vsync::ManifestID(folder)));
  EXPECT_TRUE(found->repairable) << found->detail;

  auto repaired = RepairVault(*v.vault);
  ASSERT_TRUE(repaired.ok()) << repaired.error().Text();
  EXPECT_TRUE(repaired->failed.empty()) << repaired->failed.front().detail;
  const auto doc = reconcile::CheckDoor::Docs(*v.vault).Load(vsync::ManifestID(folder));
  ASSERT_TRUE(doc.ok());
  const auto cutoffs = notedoc::Cutoffs(*doc);
  ASSERT_TRUE(cutoffs.contains(writer));
  EXPECT_EQ(cutoffs.at(writer).size(), 1u) << "only the folder's note";
  EXPECT_TRUE(cutoffs.at(writer).contains(vsync::NoteHex(note)));
}

}  // namespace
}  // namespace tavry::doctor
