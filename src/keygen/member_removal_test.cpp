// Removing a member on the rights lab's devices syncing through the dev node: the removal reaches
// the member's connected device before the key rotates past them, what they write past the
// cutoff is refused everywhere while what they wrote before stays, a rotation that cannot land
// stays owed and said; the refusals and forgeries; roles; late cutoffs.
#include "keygen/member_removal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "doctor/cutoffs.h"
#include "doctor/doctor_test_util.h"
#include "doctor/in_app.h"
#include "keygen/home_admin.h"
#include "keygen/home_keys.h"
#include "keygen/member_roles.h"
#include "keygen/removal_lab_test_util.h"
#include "membership/manifest_read.h"
#include "membership/members_list.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/vault_authority.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/fsys/hooked_fs_test_util.h"
#include "vsync/ids/frontier.h"
#include "vsync/ids/note_ids.h"

namespace tavry::keygen {
namespace {

using membership::Fingerprint;
using membership::LabVault;
using reconcile::Eventually;
using testing::HomeGen;
using testing::Manifest;

// A failed read comes back as its error in angle brackets, so a missing note compares unequal
// while a caller polls, and a failed assertion prints the reason instead of a bare mismatch.
std::string Text(LabVault& d, const std::string& rel) {
  auto text = d.vault->notes().NoteText(rel);
  return text.ok() ? *text : "<" + text.error().Text() + ">";
}

// Polls, because the rotation logs from the background after the removal has returned. The capture
// has to exist before the removal starts, or lines written early are missed.
bool LogSays(const reconcile::LogCapture& log, const std::string& text) {
  return Eventually([&] { return log.Text().find(text) != std::string::npos; });
}

// The reader was made a writer, every device heard, and she wrote a note that reached the owner's
// first device and the bucket; the owner's second device and the admin's have not synced since.
class MemberRemoval : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so the tests can rely on the state
  // built below without checking it again.
  void SetUp() override {
    ASSERT_TRUE(lab.ready) << lab.error;
    reader = lab.r1().Id();
    ASSERT_TRUE(SetHomeMemberRole(*lab.o1().vault, reader, base::Role::kWriter).ok());
    ASSERT_TRUE(lab.Round(lab.o1()).ok());
    // Each device is asked for its own manifest, not the owner's: the reader must see herself as a
    // writer before she writes below, and the others must know her new role before her note
    // reaches them.
    for (LabVault* d : {&lab.r1(), &lab.o2(), &lab.a1()}) {
      ASSERT_TRUE(lab.RoundsUntil(*d, [&] {
        const notedoc::MemberMap members = notedoc::Members(Manifest(*d));
        auto it = members.find(reader);
        return it != members.end() && it->second.role == "writer";
      })) << d->name;
    }
    ASSERT_TRUE(lab.r1().vault->edits().CreateNote("before.md", "hers, before\n").ok());
    ASSERT_TRUE(lab.Round(lab.r1()).ok());
    // The cutoff is built from the notes the removing device stores. Without this wait her note
    // could be absent from it, above all in the tests that remove her with the node stopped.
    ASSERT_TRUE(
        lab.RoundsUntil(lab.o1(), [&] { return Text(lab.o1(), "before.md") == "hers, before\n"; }));
    // Dereferenced unchecked, since the wait above has already read the note by this path on the
    // same device. Cutoffs are keyed by note id in hex, so the tests look them up with this.
    before = *lab.o1().vault->notes().NoteIDForPath("before.md");
  }

  std::string OwedFile() { return lab.o1().vault->Root() + "/.tavry/state/removal-rotation.json"; }
  // The finding is looked up in the caller's report, not in a local one, so the pointer lasts as
  // long as that report is neither destroyed nor reassigned. Null means no such finding or a
  // failed check; the failed check also fails the test.
  const doctor::Finding* RotationOwed(LabVault& d, doctor::Report& holder) {
    base::Result<doctor::Report> report = doctor::CheckVault(*d.vault);
    EXPECT_TRUE(report.ok() && report->checked);
    if (!report.ok()) return nullptr;
    holder = *std::move(report);
    return doctor::FirstOfKind(holder, "rotation-owed");
  }

  // With the node stopped, O1 removes the reader while its store takes no write once the
  // removal's rotation is owed, so the rotation cannot record itself; the store whole again after.
  void RemoveWhileTheRotationFails() {
    LabVault& o1 = lab.o1();
    // Set before the reopening, because the store has to be opened on this disk for the hook below
    // to see its writes.
    o1.disk = &disk;
    lab.Reopen(o1);
    const std::string owed = OwedFile();
    // The owed file is the switch. RemoveHomeKey records the removal first and owes the rotation
    // second, so both get through; once the file exists, every hooked write fails, the rotation's
    // included.
    disk.SetHook([owed](std::string_view) -> base::Result<void> {
      if (std::filesystem::exists(owed)) return base::Error::New("the disk is full");
      return base::Ok();
    });
    const uint16_t gen = HomeGen(o1);
    lab.StopNode();
    reconcile::LogCapture log;
    // Must still succeed: by the time writes start to fail the removal is already recorded, and a
    // rotation that fails in the background is not reported through this result.
    ASSERT_TRUE(RemoveHomeMember(*o1.vault, reader).ok());
    // Waiting for this line proves the attempt has been made and has failed. Lifting the hook any
    // sooner could let that same attempt land.
    EXPECT_TRUE(LogSays(log, "[identity] " + Fingerprint(reader) +
                                 " is no longer accepted as a writer, but the vault's key could "
                                 "not be rotated, so they can still read what is written next: "))
        << log.Text();
    disk.SetHook(nullptr);
    // The failed attempt leaves the old generation in use, which is the starting point the tests
    // calling this helper count from.
    EXPECT_EQ(HomeGen(o1), gen);
  }

  // Members are destroyed in reverse order of declaration, so this has to stay above the lab.
  vsync::testing::HookedFs disk;  // O1's store where a test puts it; outlives the lab
  testing::RemovalLab lab;
  std::string reader;
  vsync::NoteID before{};
};

TEST_F(MemberRemoval, TheKeyRotatesPastTheReaderAndWhatSheWritesAfterIsRefusedEverywhere) {
  LabVault& o1 = lab.o1();
  const uint16_t gen = HomeGen(o1);
  // The log line expected below counts one connected device, so her connection has to stand before
  // the removal is made.
  ASSERT_TRUE(lab.Connected(o1, lab.r1()));
  reconcile::LogCapture log;
  ASSERT_TRUE(RemoveHomeMember(*o1.vault, reader).ok());

  // One edit: removed at a cutoff that covers what she wrote, her device revoked.
  const crdt::Doc doc = Manifest(o1);
  EXPECT_FALSE(notedoc::Members(doc).at(reader).Active());
  EXPECT_FALSE(notedoc::Devices(doc).at(base::Hex(lab.r1().identity->device_id)).Active());
  const auto cutoffs = notedoc::Cutoffs(doc);
  ASSERT_TRUE(cutoffs.contains(reader));
  // The removal edits the membership document and not this note, so the note's heads read now are
  // still those the cutoff was taken at.
  EXPECT_EQ(cutoffs.at(reader).at(vsync::NoteHex(before)),
            vsync::FormatFrontier(reconcile::Inside(*o1.vault).docs().HeadsOf(before).value()));

  // The removal is given its moment to reach her device, then the key moves past her.
  EXPECT_TRUE(LogSays(log, "[sync] the removal of " + Fingerprint(reader) +
                               " was given 3s to reach their 1 connected device(s); rotating"))
      << log.Text();
  // Exactly one step: with a generation of 1 before the removal this waits for 2, and a second
  // rotation for the same removal would show as 3.
  ASSERT_TRUE(Eventually([&] { return HomeGen(o1) == gen + 1; })) << log.Text();
  // Polled separately, since the owed record may be cleared a moment after the new generation
  // shows.
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(OwedFile()); }));
  const auto wraps = notedoc::ScopeKeyWraps(Manifest(o1));
  ASSERT_EQ(wraps.count(gen + 1), 1u);
  // The new key is sealed to a list of recipients, where a device appears as its hex id behind
  // "d:". Both forms are checked, as a wrap to her device alone would let her read on.
  for (const auto& [to, sealed] : wraps.at(gen + 1)[0].to) {
    EXPECT_NE(to, reader);
    EXPECT_NE(to, "d:" + base::Hex(lab.r1().identity->device_id));
  }
  // The owner's round comes first so that the bucket holds the new generation before the admin's
  // device starts looking for it.
  ASSERT_TRUE(lab.Round(o1).ok());
  EXPECT_TRUE(lab.RoundsUntil(lab.a1(), [&] { return HomeGen(lab.a1()) == gen + 1; }))
      << "the admin's device takes the generation up";

  // Nothing written from now on reaches her: her device holds no key to it.
  ASSERT_TRUE(o1.vault->edits().CreateNote("after.md", "written after she left\n").ok());
  ASSERT_TRUE(lab.Round(o1).ok());
  (void)lab.Round(lab.r1());
  // Whether her round succeeded is not checked. What counts is that her keyring stays at the old
  // generation and that the new note gets no path on her device.
  EXPECT_EQ(HomeGen(lab.r1()), gen);
  EXPECT_EQ(lab.r1().vault->sync().CurrentKeyring()->HomeKeyAt(gen + 1), std::nullopt);
  EXPECT_FALSE(lab.r1().vault->notes().NoteIDForPath("after.md").has_value());

  // What she writes past the cutoff no device takes in; what she wrote before stays everywhere,
  // on devices that meet it only now, from the owner's copy, included.
  ASSERT_TRUE(lab.r1().vault->edits().CreateNote("late.md", "hers, late\n").ok());
  // Taken from her own vault, the one place this note exists; the verdicts below are matched
  // against it.
  const vsync::NoteID late = *lab.r1().vault->notes().NoteIDForPath("late.md");
  // The owner's second device has not synced since the setup, so it catches up with the rotation
  // before her late writing is carried to it.
  ASSERT_TRUE(lab.RoundsUntil(lab.o2(), [&] { return HomeGen(lab.o2()) == gen + 1; }));
  membership::Courier& courier = lab.lab().courier;
  for (LabVault* d : {&o1, &lab.o2(), &lab.a1()}) {
    // The other devices get the owner's copy first, so they hold the removal and its cutoff when
    // her changes arrive. The owner needs no carrying to itself.
    if (d != &o1) courier.Carry(o1, *d);
    // The courier's verdicts pile up over the whole test. Remembering the length limits the loop
    // below to this one carry: with 12 verdicts already there, it starts at index 12.
    const size_t from = courier.verdicts().size();
    courier.Carry(lab.r1(), *d);
    int carried = 0;
    std::string kept;  // what the receive path said of her earlier note
    for (size_t i = from; i < courier.verdicts().size(); ++i) {
      const membership::Verdict& v = courier.verdicts()[i];
      // Collected for the failure message alone; an entry of "[]" is a verdict without a refusal
      // text.
      if (v.key.note == before) kept += "[" + v.refused + "]";
      if (v.key.note == late) ++carried;
    }
    // Guards the next check against passing for nothing: a missing note proves a refusal only if
    // her changes were really delivered.
    EXPECT_GT(carried, 0) << d->name;
    // Her removal revoked her device, so no key verifies her late changes: refused or held, they
    // never make a note here.
    EXPECT_FALSE(d->vault->notes().NoteIDForPath("late.md").has_value()) << d->name;
    EXPECT_TRUE(Eventually([&] { return Text(*d, "before.md") == "hers, before\n"; }))
        << d->name << ": " << Text(*d, "before.md") << "; carried: " << kept;
  }
}

TEST_F(MemberRemoval, WithTheNodeDownTheCutoffIsLocalAndARotationThatFailsStaysOwedUntilOneLands) {
  LabVault& o1 = lab.o1();
  const uint16_t gen = HomeGen(o1);
  RemoveWhileTheRotationFails();
  const auto cutoffs = notedoc::Cutoffs(Manifest(o1));
  ASSERT_TRUE(cutoffs.contains(reader));
  // With the node stopped no round can bring in newer writing, so the removal goes on with this
  // device's own heads. Her note is covered because the setup waited for it here.
  EXPECT_EQ(cutoffs.at(reader).at(vsync::NoteHex(before)),
            vsync::FormatFrontier(reconcile::Inside(*o1.vault).docs().HeadsOf(before).value()));

  doctor::Report report;
  // The finding points into the report declared above, which is filled again further down, so it
  // is read before that.
  const doctor::Finding* said = RotationOwed(o1, report);
  ASSERT_NE(said, nullptr);
  EXPECT_EQ(said->detail, Fingerprint(reader) +
                              " was removed, but the vault's key has not rotated yet, so they can "
                              "still read what is written next");

  // The node back, a good round rotates; the admin's device takes it up from the node.
  lab.StartNode();
  // The disk was made whole in the helper and the node is back, so nothing blocks the retry. One
  // generation is expected although this is the second attempt, because the first recorded none.
  ASSERT_TRUE(lab.RoundsUntil(o1, [&] { return HomeGen(o1) == gen + 1; }));
  ASSERT_TRUE(Eventually([&] { return !std::filesystem::exists(OwedFile()); }));
  EXPECT_EQ(RotationOwed(o1, report), nullptr);
  // A further round hands the generation to the node, from where the admin's device fetches it.
  ASSERT_TRUE(lab.Round(o1).ok());
  EXPECT_TRUE(lab.RoundsUntil(lab.a1(), [&] { return HomeGen(lab.a1()) == gen + 1; }));
}

TEST_F(MemberRemoval, ARotationOwedLandsAtTheNextOpening) {
  LabVault& o1 = lab.o1();
  const uint16_t gen = HomeGen(o1);
  RemoveWhileTheRotationFails();
  reconcile::LogCapture log;
  // The node is still stopped, so no round can set off the retry: the opening itself has to find
  // the owed rotation and carry it out.
  lab.Reopen(o1);
  ASSERT_TRUE(Eventually([&] { return HomeGen(o1) == gen + 1; })) << log.Text();
  ASSERT_TRUE(Eventually([&] { return !std::filesystem::exists(OwedFile()); }));
  doctor::Report report;
  EXPECT_EQ(RotationOwed(o1, report), nullptr);
}

// The lab's devices without a node: every exchange is the courier's.
membership::LabAttach WithHomeKeysJudged(const bool& judged) {
  // The flag is captured by reference and read at each attachment, so changing it and reopening a
  // device changes how that device is put together. The flag must outlive the lab that keeps this
  // callback.
  return [&judged](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
    if (judged) {
      // Dereferences the vault's home rights, so those must already be attached when this callback
      // runs.
      membership::VaultAuthority::AttachTo(vault, seams, *membership::HomeRights::Of(vault));
    }
    HomeKeys::AttachTo(vault, seams);
  };
}

class MemberRemovalRows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lab.made);
    // The lab is built with the flag false, so its devices first open without the authority.
    // Setting it and reopening each one runs the attachment again, this time with it.
    judged = true;
    for (auto& d : lab.devices) d->Reopen();
  }
  // Comparing this before and after a call shows whether the call wrote anything to the membership
  // document, whatever the change was.
  std::string HeadsOf(LabVault& d) { return membership::HeadsKey(Manifest(d)); }

  // Declared above the lab because the lab's constructor may already read it through the
  // callback's reference.
  bool judged = false;
  membership::VaultLab lab{WithHomeKeysJudged(judged)};
};

TEST_F(MemberRemovalRows, RefusalsWriteNothing) {
  struct Row {
    const char* name;
    LabVault* by;
    std::string member, error;
  };
  // Each row stops at a different check in Judge, or reaches the same one from another device. The
  // owner removing himself would pass the rank check, since equal ranks are allowed, so the self
  // check has to catch it, also from his second device. The unknown id resolves to itself, and its
  // fingerprint is shown as two groups of four.
  const std::vector<Row> rows = {
      {"AdminRemovesOwner", &lab.a1, lab.o1.Id(),
       Fingerprint(lab.o1.Id()) + " holds a higher role than you and cannot be removed by you"},
      {"SelfRemoval", &lab.o1, lab.o1.Id(), "you cannot remove yourself; another owner has to"},
      {"SelfRemovalFromTheOtherDevice", &lab.o2, lab.o1.Id(),
       "you cannot remove yourself; another owner has to"},
      {"WriterRemoves", &lab.m1, lab.r1.Id(), ErrOnlyOwnerOrAdmin.Text()},
      {"NoSuchMember", &lab.o1, std::string(32, 'e'), "eeee eeee is not a member of this vault"},
  };
  for (const Row& row : rows) {
    const std::string heads = HeadsOf(*row.by);
    base::Result<void> removed = RemoveHomeMember(*row.by->vault, row.member);
    ASSERT_FALSE(removed.ok()) << row.name;
    EXPECT_EQ(removed.error().Text(), row.error) << row.name;
    EXPECT_EQ(HeadsOf(*row.by), heads) << row.name;
  }

  // RemovedAdminRemoves: once her own removal reached her, the admin removes nobody.
  ASSERT_TRUE(RemoveHomeMember(*lab.o1.vault, lab.a1.Id()).ok());
  // Judge reads the calling device's own manifest, so the admin's removal binds her device only
  // once it has been carried there.
  lab.courier.Carry(lab.o1, lab.a1);
  ASSERT_FALSE(notedoc::Members(Manifest(lab.a1)).at(lab.a1.Id()).Active());
  const std::string heads = HeadsOf(lab.a1);
  base::Result<void> removed = RemoveHomeMember(*lab.a1.vault, lab.r1.Id());
  ASSERT_FALSE(removed.ok());
  // The caller's authority is checked before the member is looked up, so a removed admin gets this
  // refusal even though the reader she names is an active member.
  EXPECT_EQ(removed.error().Text(), ErrOnlyOwnerOrAdmin.Text());
  EXPECT_EQ(HeadsOf(lab.a1), heads);
}

TEST_F(MemberRemovalRows, MalloryForgesRemovalOfAdam) {
  const std::string adam = lab.a1.Id();
  ForgeOn(lab.m1, [&](crdt::Doc& d) {
    // The writer signs with her own genuine key, so the signature itself holds. What must make the
    // other devices ignore the statement is that her role does not allow it.
    ASSERT_TRUE(notedoc::RemoveMemberBy(d, adam, lab.m1.Id(), lab.Tick(),
                                        lab.m1.identity->user.sign_priv.span())
                    .value());
  });
  for (LabVault* d : lab.Honest()) {
    lab.courier.Carry(lab.m1, *d);
    const crdt::Doc doc = Manifest(*d);
    EXPECT_TRUE(notedoc::Members(doc).at(adam).Active()) << d->name;
    // A removal that does not count must not be reported as one lacking a cutoff either.
    EXPECT_TRUE(doctor::RemovedWithoutCutoff(doc).empty()) << d->name;
  }
  // Adam still acts as the admin he is.
  EXPECT_TRUE(RemoveHomeMember(*lab.a1.vault, lab.r1.Id()).ok());
}

TEST_F(MemberRemovalRows, OliviaAndAdamRemoveRheaAtOnce) {
  const std::string rhea = lab.r1.Id();
  ASSERT_TRUE(lab.o1.vault->edits().CreateNote("a.md", "a\n").ok());
  // Both removers need the note before they act, since each takes the cutoff from its own store.
  lab.Spread(lab.o1);
  ASSERT_TRUE(RemoveHomeMember(*lab.o1.vault, rhea).ok());
  // Nothing is carried between the two removals, so the admin still sees the member as active and
  // his call succeeds instead of failing as "not a member".
  ASSERT_TRUE(RemoveHomeMember(*lab.a1.vault, rhea).ok());
  lab.courier.Carry(lab.o1, lab.a1);
  lab.courier.Carry(lab.a1, lab.o1);
  for (LabVault* d : {&lab.o1, &lab.a1}) {
    const crdt::Doc doc = Manifest(*d);
    EXPECT_FALSE(notedoc::Members(doc).at(rhea).Active()) << d->name;
    const auto cutoffs = notedoc::Cutoffs(doc);
    // Two signed cutoffs for the same member have to merge into one entry, and that entry must
    // still cover the shared note on both devices.
    ASSERT_EQ(cutoffs.count(rhea), 1u) << d->name;
    EXPECT_TRUE(
        cutoffs.at(rhea).contains(vsync::NoteHex(*lab.o1.vault->notes().NoteIDForPath("a.md"))))
        << d->name;
    EXPECT_TRUE(doctor::RemovedWithoutCutoff(doc).empty()) << d->name;
  }
}

TEST_F(MemberRemovalRows, RolesAreSetBySignedReadmission) {
  const std::string not_above(membership::kNotAboveOwnRole);
  struct Row {
    const char* name;
    LabVault* by;
    std::string member;
    base::Role role;
    std::string error;
  };
  // The first two rows test the limit from both sides: the role granted may not be above the
  // admin's own, and neither may the role the member already holds, even when the new one is
  // lower.
  const std::vector<Row> rows = {
      {"an admin granting owner", &lab.a1, lab.r1.Id(), base::Role::kOwner, not_above},
      {"an admin changing an owner", &lab.a1, lab.o1.Id(), base::Role::kReader, not_above},
      {"to oneself", &lab.o1, lab.o1.Id(), base::Role::kAdmin,
       "you cannot change your own role; another owner has to"},
      {"a writer", &lab.m1, lab.r1.Id(), base::Role::kReader, ErrOnlyOwnerOrAdmin.Text()},
      {"no member", &lab.o1, std::string(32, 'e'), base::Role::kReader,
       "eeee eeee is not a member of this vault"},
  };
  for (const Row& row : rows) {
    const std::string heads = HeadsOf(*row.by);
    base::Result<void> set =
        SetScopeMemberRole(*row.by->vault, row.member, row.role, row.by->vault->VaultId());
    ASSERT_FALSE(set.ok()) << row.name;
    EXPECT_EQ(set.error().Text(), row.error) << row.name;
    EXPECT_EQ(HeadsOf(*row.by), heads) << row.name;
  }

  // The current role again is a re-admission all the same, which every device believes.
  const notedoc::Member was = notedoc::Members(Manifest(lab.o1)).at(lab.r1.Id());
  // The reader is given the role she already has, so the role cannot show that anything happened.
  // The admitter, the time and the certificate checked below do.
  ASSERT_TRUE(SetHomeMemberRole(*lab.a1.vault, lab.r1.Id(), base::Role::kReader).ok());
  const notedoc::Member now = notedoc::Members(Manifest(lab.a1)).at(lab.r1.Id());
  EXPECT_EQ(now.role, "reader");
  EXPECT_EQ(now.added_by, lab.a1.Id());
  EXPECT_GT(now.added_at, was.added_at);
  EXPECT_NE(now.cert, was.cert);
  ASSERT_TRUE(SetHomeMemberRole(*lab.a1.vault, lab.r1.Id(), base::Role::kWriter).ok());
  lab.Spread(lab.a1);
  // Asked of a device that took no part in the change, so the answer shows that the admin's signed
  // re-admission was accepted there.
  EXPECT_EQ(membership::RoleOf(lab.o2, lab.r1.Id(), ""), "writer");
}

TEST(MemberRemovalScopes, AWriterInASharedScopeSetsNoRole) {
  sharing::SharingDevice d;
  const sharing::HomeMember founder = sharing::NewPerson();
  const sharing::HomeMember reader = sharing::NewPerson();
  const vsync::ScopeID scope = d.HoldScopeFoundedBy(founder);
  d.CertifyInScope(scope, founder, d.Me(scope), "writer");
  d.CertifyInScope(scope, founder, reader, "reader");
  // The role asked for equals the caller's own, so "not above" alone would let it pass. A writer
  // is refused all the same.
  base::Result<void> set = SetScopeMemberRole(*d.vault, reader.id, base::Role::kWriter, scope);
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().Text(), std::string(membership::kNotAboveOwnRole));
}

// O1 records two removals without a cutoff, as a device holding no history would: the reader's,
// and an owner's no admin may cut off; the writer forges the admin's.
TEST_F(MemberRemovalRows, LateCutoffsAreFoundAndRecordedWhereTheSignerMay) {
  ASSERT_TRUE(lab.o1.vault->edits().CreateNote("a.md", "a\n").ok());
  // A made-up id of 32 characters, 31 zeros and a 9, for an owner with no device in the lab. It
  // exists only as a membership record.
  const std::string owner2 = std::string(31, '0') + "9";
  const std::string reader = lab.r1.Id();
  const vident::User& me = lab.o1.identity->user;
  ASSERT_TRUE(lab.o1.rights
                  ->EditStatements(std::nullopt,
                                   [&](crdt::Doc& doc) -> base::Result<bool> {
                                     const int64_t now = base::NowUnixMillis();
                                     // Admitted 10 ms before the removal below, so the two
                                     // statements are in order: with a clock of 1000 the admission
                                     // is at 990 and the removal at 1000.
                                     TAVRY_RETURN_IF_ERROR(notedoc::PutMember(
                                         doc, {.id = owner2,
                                               .sign_pub = notedoc::ByteString(32, 9),
                                               .role = "owner",
                                               .added_by = me.id.Hex(),
                                               .added_at = now - 10}));
                                     for (const std::string& id : {owner2, reader}) {
                                       // Calls the statement directly, without the SetCutoffBy
                                       // that RecordRemoval makes first, which is what leaves both
                                       // members removed with no cutoff.
                                       TAVRY_RETURN_IF_ERROR(notedoc::RemoveMemberBy(
                                           doc, id, me.id.Hex(), now, me.sign_priv.span()));
                                     }
                                     return true;
                                   })
                  .ok());
  ForgeOn(lab.m1, [&](crdt::Doc& d) {
    ASSERT_TRUE(notedoc::RemoveMemberBy(d, lab.a1.Id(), lab.m1.Id(), lab.Tick(),
                                        lab.m1.identity->user.sign_priv.span())
                    .value());
  });
  lab.courier.Carry(lab.o1, lab.a1);
  // The forged removal reaches the admin's device too, so the check below has three removals to
  // judge and must count two.
  lab.courier.Carry(lab.m1, lab.a1);

  base::Result<doctor::Report> report = doctor::CheckVault(*lab.a1.vault);
  ASSERT_TRUE(report.ok() && report->checked);
  const doctor::Finding* found = doctor::FirstOfKind(*report, doctor::kRemovedWithoutCutoff);
  ASSERT_NE(found, nullptr);
  EXPECT_FALSE(found->repairable);
  std::vector<std::string> listed = {owner2, reader};
  // The finding lists ids in sorted order, and the reader's id may fall on either side of the
  // made-up one.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(found->detail,
            "2 removed member(s) carry no cutoff (" + membership::JoinShort(listed) +
                "): every device refuses all they wrote, the history the vault had merged "
                "before they left included, and everything built on it. Only an admitter who may "
                "remove them can record one.");

  // The result is empty although one of the two cutoffs stays missing, so it cannot be read as
  // "all recorded". The two checks below show what was done.
  EXPECT_TRUE(doctor::RepairCutoffs(*lab.a1.vault, {vsync::kHomeManifestID}).empty());
  const crdt::Doc doc = Manifest(lab.a1);
  EXPECT_TRUE(notedoc::Cutoffs(doc).contains(reader));
  // An admin may remove a reader but not an owner, so the reader's cutoff is recorded and the
  // owner's is left for someone of sufficient rank.
  EXPECT_EQ(doctor::RemovedWithoutCutoff(doc), std::vector<std::string>{owner2});
}

}  // namespace
}  // namespace tavry::keygen
