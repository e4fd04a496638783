// Scopes that list a note without being set up by someone who may write it, and people sharing
// what is not theirs to share.
#include <gtest/gtest.h>

#include "membership/scopes/scope_ids.h"
#include "membership/vault/vault_lab_test_util.h"
#include "notedoc/manifest/put_scope_notes.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharing/note_sharing.h"
#include "sharing/note_unsharing.h"
#include "sharing/scope_founding.h"
#include "sharing/shared_scopes.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::sharing {
namespace {

// One device whose person owns the home vault, and one note in that vault. The tests put the note
// in scopes of various founders and ask the carriers two things: whether a scope counts
// (ScopesCarrying) and which role it gives a member at the note (ScopeGrantFor, the empty string
// for none).
class SharingAdversary : public ::testing::Test {
 protected:
  SharingAdversary() : note(d.Note("Plan.md", "# Plan\n")) {}

  Carriers& carriers() { return SharedScopes::Of(*d.vault)->carriers(); }
  bool Counts(const vsync::ScopeID& scope) {
    const std::vector<vsync::ScopeID> carrying = carriers().ScopesCarrying(note);
    return std::find(carrying.begin(), carrying.end(), scope) != carrying.end();
  }
  // `founder`'s scope carrying the note, with `guest` its owner.
  vsync::ScopeID ScopeOf(const HomeMember& founder, const HomeMember& guest) {
    // The founder is made owner first, because the guest's certificate is signed with the
    // founder's key.
    const vsync::ScopeID scope = d.HoldScopeFoundedBy(founder);
    d.CertifyInScope(scope, founder, guest, "owner");
    // Listing is done by this device's person and is expected to succeed whoever founded the
    // scope. Whether the listing counts is a separate question, asked when the carriers are read.
    EXPECT_TRUE(NoteSharing(*d.vault).ShareNoteVia("direct", note, scope).ok());
    return scope;
  }

  // Declared before `note`, whose initializer creates the note through this device: members are
  // initialized in declaration order.
  SharingDevice d;
  const vsync::NoteID note;
  // Not certified at home by these tests, so a role at the note can reach this person through a
  // scope alone.
  const HomeMember guest = NewPerson();
};

// The outsider has no certificate in the home document, so the scope they founded is listed but
// carries nothing.
TEST_F(SharingAdversary, OutsiderScopeListsHomeNote) {
  const HomeMember outsider = NewPerson();
  const vsync::ScopeID theirs = ScopeOf(outsider, guest);
  const vsync::ScopeID mine = *ScopeFounding(*d.vault).CreateScope("Mine");
  ASSERT_TRUE(NoteSharing(*d.vault).ShareNoteVia("direct", note, mine).ok());

  const std::vector<vsync::ScopeID> listing = carriers().Listing(note);
  EXPECT_EQ(listing.size(), 2u);
  EXPECT_EQ(carriers().ScopesCarrying(note), std::vector<vsync::ScopeID>{mine});
  // The guest is an owner inside that scope and the outsider founded it, yet neither role reaches
  // the note.
  EXPECT_EQ(carriers().ScopeGrantFor(theirs, note, guest.id), "");
  EXPECT_EQ(carriers().ScopeGrantFor(theirs, note, outsider.id), "");
  // Only one scope counts, so neither is marked as signing elsewhere.
  for (const vsync::ScopeID& s : listing) {
    auto doc = d.vault->records().PeekScopeManifest(s).value();
    EXPECT_TRUE(notedoc::NotesSignedElsewhere(*doc).empty()) << membership::HexScope(s);
  }
}

// Both scopes are built alike, with the same guest as owner; they differ just in the role the
// founder has at home.
TEST_F(SharingAdversary, DeniedWriterScopeGrantsWrite) {
  const vsync::ScopeID by_reader = ScopeOf(d.AddHomeMember("reader"), guest);
  const vsync::ScopeID by_writer = ScopeOf(d.AddHomeMember("writer"), guest);
  EXPECT_FALSE(Counts(by_reader));
  // A reader's scope gives nothing at all: the guest is not lowered to "reader" but gets no role.
  EXPECT_EQ(carriers().ScopeGrantFor(by_reader, note, guest.id), "");
  EXPECT_TRUE(Counts(by_writer));
  EXPECT_EQ(carriers().ScopeGrantFor(by_writer, note, guest.id), "writer")
      << "an owner there is lowered to the founder's role at the note";
}

TEST_F(SharingAdversary, FounderDemotedAfterSharing) {
  const HomeMember founder = d.AddHomeMember("writer", 1000);
  const vsync::ScopeID scope = ScopeOf(founder, guest);
  ASSERT_TRUE(Counts(scope));
  // The same member is certified again, as reader at 2000 over writer at 1000. The scope and its
  // listing are left as they were, so the change in Counts comes from the founder's present role
  // at home, not the one held when the note was shared.
  d.CertifyAtHome(founder, "reader", 2000);
  EXPECT_FALSE(Counts(scope));
  EXPECT_EQ(carriers().ScopeGrantFor(scope, note, guest.id), "");
}

// A note another vault owns through scope S: S counts, a scope this person founded does not,
// and this person may not share it on.
TEST_F(SharingAdversary, GuestResharesForeignNote) {
  vsync::VaultID elsewhere{};
  elsewhere[0] = 0xee;
  const HomeMember host = NewPerson();
  // The second argument makes the scope's keys name the other vault instead of this one.
  const vsync::ScopeID owner_scope = d.HoldScopeFoundedBy(host, elsewhere);
  vsync::NoteID foreign{};
  foreign[0] = 0xf0;
  const std::string hex = base::Hex(foreign);
  // Generation 0 is the one HoldScopeFoundedBy stores for a new scope.
  const base::Key32 scope_key = *d.Ring()->ScopeKeyAt(0, owner_scope);
  base::Key32 note_key;
  base::RandomBytes(note_key.mutable_span());
  const std::vector<uint8_t> sealed = vsync::SealTo(scope_key, note_key).value();
  // Computed from the scope id and the note id together, so the tag belongs to this pair and would
  // differ for another scope.
  const std::array<uint8_t, 16> tag = vsync::NoteOwnerTag(owner_scope, foreign);
  // Written into the scope's document by hand, since the note does not exist in this vault and
  // cannot be shared from here by the usual call.
  notedoc::ScopeNoteEntry entry{.note_hex = hex,
                                .reason = "direct",
                                .owner = {tag.begin(), tag.end()},
                                .base = {},
                                .keys = {{vsync::PackGen(0, 0), {sealed.begin(), sealed.end()}}}};
  ASSERT_TRUE(
      d.registry
          ->EditScope(owner_scope,
                      [&](crdt::Doc& doc) { return notedoc::PutScopeNotes(doc, {entry}, 1000); })
          .ok());
  // The rest of the test needs the ring to have taken the entry up and to place the note in this
  // scope.
  ASSERT_EQ(d.Ring()->ScopeOf(foreign), owner_scope);

  // This person's own scope lists it too, as a guest resharing it would.
  const vsync::ScopeID mine = *ScopeFounding(*d.vault).CreateScope("Mine");
  // Without the tag the entry claims no ownership. Its note key also stays sealed under
  // owner_scope's key, not under the key of `mine`.
  entry.owner.clear();
  ASSERT_TRUE(
      d.registry
          ->EditScope(mine,
                      [&](crdt::Doc& doc) { return notedoc::PutScopeNotes(doc, {entry}, 1000); })
          .ok());
  EXPECT_EQ(SharedScopes::Of(*d.vault)->carriers().ScopesCarrying(foreign),
            std::vector<vsync::ScopeID>{owner_scope});

  auto shared = NoteSharing(*d.vault).ShareNote(foreign, mine);
  ASSERT_FALSE(shared.ok());
  EXPECT_EQ(shared.error().Text(), kOthersNote);
  // Refused even for the scope that does carry the note: holding that scope's key gives no right
  // to take the note out of it.
  auto unshared = NoteUnsharing(*d.vault).UnshareNote(foreign, owner_scope);
  ASSERT_FALSE(unshared.ok());
  EXPECT_EQ(unshared.error().Text(), kOthersNote);
}

// A reader of the vault, on a device that signs as them, may neither share a note nor stop
// sharing it.
TEST(SharingAdversaryLab, ReaderSharesNote) {
  membership::VaultLab lab;
  ASSERT_TRUE(lab.made);
  ASSERT_TRUE(lab.o1.vault->edits().CreateNote("Plan.md", "# Plan\n").ok());
  lab.Spread(lab.o1);
  const std::optional<vsync::NoteID> note = lab.r1.vault->notes().NoteIDForPath("Plan.md");
  ASSERT_TRUE(note.has_value());
  // Makes sure the refusals below meet a reader and not somebody without a role.
  ASSERT_EQ(lab.r1.rights->RoleOfNote(*note), "reader");
  // No such scope is set up in this test. The errors expected below still speak of the person's
  // role, not of an unknown scope.
  vsync::ScopeID scope{};
  scope[0] = 0x31;
  auto shared = NoteSharing(*lab.r1.vault).ShareNote(*note, scope);
  ASSERT_FALSE(shared.ok());
  EXPECT_EQ(shared.error().Text(), kOnlyWritersShare);
  auto unshared = NoteUnsharing(*lab.r1.vault).UnshareNote(*note, scope);
  ASSERT_FALSE(unshared.ok());
  EXPECT_EQ(unshared.error().Text(), kOnlyManagersUnshare);
}

}  // namespace
}  // namespace tavry::sharing
