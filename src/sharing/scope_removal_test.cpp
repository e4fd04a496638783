/*
 * Exercises removal against a real vault with a founded scope and one shared note. The fixture
 * tests read the scope's document and key generation before and after a call: the generation shows
 * whether and how often the key was rotated, the document what was signed into it. A parameterised
 * table covers who may remove whom, and plain tests cover the error wording, a device without an
 * identity and a scope without a key. Document and generation are looked up afresh each time, so a
 * check sees the latest edit.
 */
#include "sharing/scope_removal.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/put_scope_notes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharing/note_sharing.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/ids/frontier.h"

namespace tavry::sharing {
namespace {

// One device whose person founded a scope that carries a note of theirs, with writers B and C.
class RemovalTest : public ::testing::Test {
 protected:
  // Sharing the note first gives the scope something to take a cutoff of. B and C are certified by
  // the founder, because a member record alone would not give them a standing.
  RemovalTest()
      : scope(*ScopeFounding(*d.vault).CreateScope("Trip")),
        note(d.Note("Plan.md", "# Plan\n")),
        hex(base::Hex(note)) {
    EXPECT_TRUE(NoteSharing(*d.vault).ShareNote(note, scope).ok());
    d.CertifyInScope(scope, d.Me(scope), b, "writer");
    d.CertifyInScope(scope, d.Me(scope), c, "writer");
  }
  // Peeks again on each call. A pointer kept from before an edit should not be used to judge that
  // edit.
  std::shared_ptr<const crdt::Doc> Doc(const vsync::ScopeID& s) {
    return d.vault->records().PeekScopeManifest(s).value();
  }
  std::map<std::string, notedoc::Cutoff> Cuts() { return notedoc::Cutoffs(*Doc(scope)); }
  bool Removed(const std::string& id) {
    const notedoc::MemberMap all = notedoc::Members(*Doc(scope));
    auto it = all.find(id);
    // True only for somebody who is listed and no longer active; an id the document never listed
    // gives false.
    return it != all.end() && !it->second.Active();
  }
  // Gives -1 when the ring holds no generation for the scope, which no expected value here equals.
  int64_t Gen(const vsync::ScopeID& s) { return d.Ring()->ScopeGenNow(s).value_or(-1); }
  // The scope's generations used up, so that its next rotation fails.
  void Exhaust() {
    // With 65535 recorded, the next rotation works out 65536, which is over the limit, and fails
    // before it seals or records anything. Other edits of the document still go through.
    ASSERT_TRUE(
        d.registry->EditScope(scope, [](crdt::Doc& doc) { return notedoc::SetKeyGen(doc, 65535); })
            .ok());
  }
  std::string Frontier() {
    // The same formatting CutoffMap applies to the store's heads, so the two texts can be compared
    // directly.
    return vsync::FormatFrontier(reconcile::ScopeStore::Of(*d.vault).HeadsOf(note).value());
  }

  // Members are initialised in the order they are declared here, whatever the constructor's list
  // says: the device must come before the scope and the note made in its vault, and the note
  // before its hex form.
  SharingDevice d;
  const HomeMember b = NewPerson(), c = NewPerson();
  const vsync::ScopeID scope;
  const vsync::NoteID note;
  const std::string hex;
};

// One call with two members must leave two equal cutoffs and a single rotation, generation 0 to 1.
// Repeating the removal of B leaves cutoff and removal time as they were and still moves the
// generation to 2.
TEST_F(RemovalTest, EveryMemberRemovedGetsTheSameCutoffOfThisDevicesHeads) {
  const std::string frontier = Frontier();
  ASSERT_EQ(Gen(scope), 0);
  ASSERT_TRUE(RevokeManyFromScope(*d.vault, {b.id, c.id}, scope).ok());
  EXPECT_EQ(Gen(scope), 1) << "rotated once";
  const notedoc::Cutoff want{{hex, frontier}};
  // Indexing yields an empty cutoff for a missing member, which differs from the wanted one and
  // fails the check.
  EXPECT_EQ(Cuts()[b.id], want);
  EXPECT_EQ(Cuts()[c.id], want);
  EXPECT_TRUE(Removed(b.id));
  EXPECT_TRUE(Removed(c.id));
  const notedoc::MemberMap all = notedoc::Members(*Doc(scope));
  EXPECT_EQ(all.at(b.id).removed_by, d.Me(scope).id);
  // A second time no record changes, and the key moves on again all the same.
  const std::map<std::string, notedoc::Cutoff> cuts = Cuts();
  const int64_t removed_at = all.at(b.id).removed_at;
  ASSERT_TRUE(RevokeFromScope(*d.vault, b.id, scope).ok());
  EXPECT_EQ(Cuts(), cuts);
  EXPECT_EQ(notedoc::Members(*Doc(scope)).at(b.id).removed_at, removed_at);
  EXPECT_EQ(Gen(scope), 2);
}

// The rotation is the last step, so its failure must be reported while the removals stay. The
// message starts with the short id for one member and with a count for several.
TEST_F(RemovalTest, AFailedRotationKeepsTheRemovalAndSaysWhoCanStillRead) {
  Exhaust();
  const HomeMember e = NewPerson();
  // Certifying somebody needs no new key generation, so it works although the generations are used
  // up.
  d.CertifyInScope(scope, d.Me(scope), e, "writer");
  const std::string tail =
      " no longer accepted as a writer, but the scope key could not be rotated, so they can "
      "still read what is written next: scope " +
      membership::HexScope(scope).substr(0, 8) + " has exhausted its key generations";
  base::Result<void> one = RevokeFromScope(*d.vault, b.id, scope);
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.error().Text(), b.id.substr(0, 4) + " " + b.id.substr(4, 4) + " is" + tail);
  EXPECT_TRUE(Removed(b.id));
  // B is already removed by the call before, yet is counted: the wording follows the list passed
  // in, hence three.
  base::Result<void> three = RevokeManyFromScope(*d.vault, {b.id, c.id, e.id}, scope);
  ASSERT_FALSE(three.ok());
  EXPECT_EQ(three.error().Text(), "3 people are" + tail);
  EXPECT_TRUE(Removed(c.id));
  EXPECT_TRUE(Removed(e.id));
}

// The cutoff first recorded for a member is kept. The note is edited in between, so a cutoff taken
// at the removal would carry a different frontier and the final comparison would notice it.
TEST_F(RemovalTest, AnEarlierCutoffStandsAndTheRemovalFollows) {
  const std::string before = Frontier();
  ASSERT_TRUE(d.registry
                  ->EditScope(scope,
                              [&](crdt::Doc& doc) {
                                return notedoc::SetCutoffBy(doc, b.id, {{hex, before}},
                                                            d.Me(scope).id,
                                                            d.Me(scope).key.priv.span());
                              })
                  .ok());
  ASSERT_TRUE(d.vault->edits().SetNoteBody("Plan.md", "# Plan\nmore\n").ok());
  // Without a moved frontier the old and new cutoffs would be equal and the test would prove
  // nothing.
  ASSERT_NE(Frontier(), before);
  ASSERT_TRUE(RevokeFromScope(*d.vault, b.id, scope).ok());
  EXPECT_EQ(Cuts()[b.id], (notedoc::Cutoff{{hex, before}}));
  EXPECT_TRUE(Removed(b.id));
}

// An unknown id passes the check of the right, because there is no role to compare. It gets a
// cutoff, no member record appears, and the key rotates once.
TEST_F(RemovalTest, SomebodyNotListedIsCutOffButNotRemoved) {
  const HomeMember stranger = NewPerson();
  ASSERT_TRUE(RevokeFromScope(*d.vault, stranger.id, scope).ok());
  // Readers count a cutoff only for a member; it is written all the same.
  EXPECT_EQ(notedoc::RawCutoff(*Doc(scope), stranger.id), (notedoc::Cutoff{{hex, Frontier()}}));
  EXPECT_FALSE(notedoc::Members(*Doc(scope)).contains(stranger.id));
  EXPECT_EQ(Gen(scope), 1);
}

// With nothing carried, the cutoff is empty and no entry is written for B; the removal does not
// depend on one.
TEST_F(RemovalTest, AScopeWithoutNotesRecordsTheRemovalAlone) {
  const vsync::ScopeID empty = *ScopeFounding(*d.vault).CreateScope("Empty");
  d.CertifyInScope(empty, d.Me(empty), b, "writer");
  ASSERT_TRUE(CutoffMap(*d.vault, empty).empty());
  ASSERT_TRUE(RevokeFromScope(*d.vault, b.id, empty).ok());
  EXPECT_FALSE(notedoc::Cutoffs(*Doc(empty)).contains(b.id));
  EXPECT_FALSE(notedoc::Members(*Doc(empty)).at(b.id).Active());
}

// The right to remove, checked before anything is written: in a scope founded by A, this person
// holds `mine`; the target holds `theirs` (the founder when "founder").
struct RightCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  const char* mine;
  const char* theirs;
  // Whether the removal goes through; the generation is then 1, otherwise it stays 0.
  bool done;
};

class RightTest : public ::testing::TestWithParam<RightCase> {};

TEST_P(RightTest, OnlyThoseWhoMayRemoveDo) {
  SharingDevice d;
  const HomeMember a = NewPerson(), target = NewPerson();
  // The scope is founded from a vault other than this device's, so this person starts without the
  // founder's standing and has only what the row certifies.
  vsync::VaultID elsewhere{};
  elsewhere[0] = 0xee;
  const vsync::ScopeID s = d.HoldScopeFoundedBy(a, elsewhere);
  if (std::string(GetParam().mine) != "none") d.CertifyInScope(s, a, d.Me(s), GetParam().mine);
  const bool founder = std::string(GetParam().theirs) == "founder";
  // The founder is already in the scope, so only an ordinary target has to be certified.
  if (!founder) d.CertifyInScope(s, a, target, GetParam().theirs);
  const std::string victim = founder ? a.id : target.id;
  // Every change to the document moves its heads, so equal heads afterwards prove that a refusal
  // wrote nothing.
  const std::vector<crdt::ChangeHash> before =
      d.vault->records().PeekScopeManifest(s).value()->Heads();

  base::Result<void> removed = RevokeFromScope(*d.vault, victim, s);
  EXPECT_EQ(d.Ring()->ScopeGenNow(s).value_or(-1), GetParam().done ? 1 : 0) << "rotated";
  const auto doc = d.vault->records().PeekScopeManifest(s).value();
  if (GetParam().done) {
    ASSERT_TRUE(removed.ok()) << removed.error().Text();
    EXPECT_FALSE(notedoc::Members(*doc).at(victim).Active());
  } else {
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().Text(), kMayNotRemove);
    EXPECT_EQ(doc->Heads(), before);
  }
}

// The rows sit on both sides of each limit: a writer ranks too low and an uncertified person has
// no rank, an admin may remove an equal but not a maintainer above them, and the founder cannot be
// removed at all.
INSTANTIATE_TEST_SUITE_P(
    Table, RightTest,
    ::testing::Values(RightCase{"WriterRemovesWriter", "writer", "writer", false},
                      RightCase{"StrangerRemovesWriter", "none", "writer", false},
                      RightCase{"AdminRemovesTheFounder", "admin", "founder", false},
                      RightCase{"AdminRemovesAMaintainer", "admin", "maintainer", false},
                      RightCase{"AdminRemovesAnAdmin", "admin", "admin", true},
                      RightCase{"AdminRemovesAWriter", "admin", "writer", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Revocation matches records by signing key, not by name. Two names with the same key are both
// revoked under one rotation, while the scope that never recorded the key keeps its heads and its
// generation.
TEST_F(RemovalTest, ADeviceIsRevokedWhereverItsKeyIsRecorded) {
  vsync::DeviceID gone{};
  gone[0] = 0x77;
  // Asked for the scope under test, as the removal itself does, so the records below carry the key
  // it will look for.
  const std::array<uint8_t, 32> key = d.self->DeviceKeyIn(scope, gone).pub;
  const vsync::ScopeID other = *ScopeFounding(*d.vault).CreateScope("Other");
  const std::vector<crdt::ChangeHash> other_before = Doc(other)->Heads();

  // Recorded twice in one scope, in none of the other.
  ASSERT_TRUE(d.registry
                  ->EditScope(scope,
                              [&](crdt::Doc& doc) -> base::Result<bool> {
                                for (const char* name : {"a1", "b2"}) {
                                  notedoc::Device rec;
                                  rec.id = name;
                                  rec.user = d.Me(scope).id;
                                  rec.sign_pub.assign(key.begin(), key.end());
                                  rec.added_at = 1000;
                                  TAVRY_RETURN_IF_ERROR(notedoc::PutDevice(doc, rec));
                                }
                                return true;
                              })
                  .ok());
  ASSERT_TRUE(RevokeDeviceFromScopes(*d.vault, gone).ok());
  EXPECT_EQ(Gen(scope), 1) << "one rotation for both records";
  EXPECT_EQ(Gen(other), 0) << "nothing changed there";
  const notedoc::DeviceMap devices = notedoc::Devices(*Doc(scope));
  EXPECT_GT(devices.at("a1").revoked_at, 0);
  EXPECT_GT(devices.at("b2").revoked_at, 0);
  EXPECT_EQ(devices.at("a1").revoked_by, d.Me(scope).id);
  EXPECT_EQ(Doc(other)->Heads(), other_before);

  // Again: nothing is left to change anywhere.
  const auto heads = Doc(scope)->Heads();
  // Records already revoked report no change, so neither an edit nor a rotation follows, unlike a
  // repeated removal of a member.
  ASSERT_TRUE(RevokeDeviceFromScopes(*d.vault, gone).ok());
  EXPECT_EQ(Doc(scope)->Heads(), heads);
  EXPECT_EQ(Gen(scope), 1);
}

// Two groups of four characters are shown and the rest is dropped; an id of six characters is
// shown whole and unsplit.
TEST(RemovalWords, TheFirstPlaceholderNamesOneByShortIDOrCountsThem) {
  struct Row {
    std::vector<std::string> members;
    const char* want;
  };
  for (const Row& row : {Row{{"3f2a9c01aaaabbbbccccddddeeeeffff"}, "3f2a 9c01 is"},
                         Row{{"3f2a9c"}, "3f2a9c is"}, Row{{"a", "b", "c"}, "3 people are"}}) {
    EXPECT_EQ(WhoIsNoLongerAccepted(row.members), row.want);
  }
}

// Shows the order of the early exits: an empty list of members, or a vault holding no scope,
// succeeds before an identity is asked for, while a real removal fails for want of one.
TEST(RemovalWithoutIdentity, NothingIsSignedAndTheStoreHoldsNothingInQuarantine) {
  SharingDevice d(/*with_person=*/false);
  vsync::ScopeID s{};
  s[0] = 1;
  const std::string none = "this device's key file could not be read, so it has no signing key";
  EXPECT_EQ(RevokeFromScope(*d.vault, NewPerson().id, s).error().Text(), none);
  // Holding no scope, a device's revocation has nothing to record here, and needs no key.
  EXPECT_TRUE(RevokeDeviceFromScopes(*d.vault, vsync::DeviceID{}).ok());
  EXPECT_EQ(QuarantinedChanges(*d.vault), 0);
  EXPECT_TRUE(RevokeManyFromScope(*d.vault, {}, s).ok());
}

// The bucket cannot be dialled without the scope's key, so the error comes before anything is
// pulled. The text shows the first four bytes: 3f, 2a and two zero bytes give 3f2a0000.
TEST_F(RemovalTest, AScopeWithoutAKeyHereCannotBePulled) {
  vsync::ScopeID unknown{};
  unknown[0] = 0x3f;
  unknown[1] = 0x2a;
  auto pulled = SyncScopeWithNode(*d.vault, unknown);
  ASSERT_FALSE(pulled.ok());
  EXPECT_EQ(pulled.error().Text(),
            "this device holds no key for scope 3f2a0000, so it cannot address its bucket");
}

}  // namespace
}  // namespace tavry::sharing
